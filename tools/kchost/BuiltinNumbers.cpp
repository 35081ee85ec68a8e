// The built-ins that act on numbers and time, in a table beside their functions: Abs, Round,
// Floor, Ceil, Max, Min, Sqrt, CDbl, Ticks and Microseconds. Results are Doubles, as the
// host's are, except Abs, Max and Min of whole numbers, which keep their kind.
#include <chrono>
#include <cmath>

#include "Interpreter.h"

namespace kchost {
namespace {

double real(const std::vector<host::Value> &args, std::size_t i, const char *function) {
  if (!isNumber(args[i]))
    throw ScriptError(std::string(function) + " needs a number as argument " + std::to_string(i + 1) + ", not " +
                      args[i].describe());
  return args[i].asDouble();
}

bool whole(const host::Value &value) { return value.kind() == host::Kind::Integer || value.kind() == host::Kind::Int64; }

host::Value numAbs(const std::vector<host::Value> &args) {
  real(args, 0, "Abs");
  if (args[0].kind() == host::Kind::Integer)
    return host::Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::llabs(args[0].asInteger()))));
  if (args[0].kind() == host::Kind::Int64)
    return host::Value::int64(static_cast<std::int64_t>(args[0].asInt64() < 0 ? 0 - static_cast<std::uint64_t>(args[0].asInt64())
                                                                              : static_cast<std::uint64_t>(args[0].asInt64())));
  return host::Value::real(std::fabs(args[0].asDouble()));
}

// Round: to the nearest whole number, halves away from zero.
host::Value numRound(const std::vector<host::Value> &args) { return host::Value::real(std::round(real(args, 0, "Round"))); }
host::Value numFloor(const std::vector<host::Value> &args) { return host::Value::real(std::floor(real(args, 0, "Floor"))); }
host::Value numCeil(const std::vector<host::Value> &args) { return host::Value::real(std::ceil(real(args, 0, "Ceil"))); }
host::Value numSqrt(const std::vector<host::Value> &args) { return host::Value::real(std::sqrt(real(args, 0, "Sqrt"))); }
host::Value numCDbl(const std::vector<host::Value> &args) {
  if (args[0].kind() == host::Kind::String) return host::Value::real(std::strtod(stringBytes(args[0]).c_str(), nullptr));
  return host::Value::real(real(args, 0, "CDbl"));
}

// Max and Min of any count of numbers: whole numbers give the one chosen, any real a Double.
host::Value extreme(const std::vector<host::Value> &args, bool most, const char *function) {
  std::size_t chosen = 0;
  bool allWhole = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    double value = real(args, i, function);
    allWhole = allWhole && whole(args[i]);
    double best = args[chosen].asDouble();
    if (most ? value > best : value < best) chosen = i;
  }
  return allWhole ? args[chosen] : host::Value::real(args[chosen].asDouble());
}

host::Value numMax(const std::vector<host::Value> &args) { return extreme(args, true, "Max"); }
host::Value numMin(const std::vector<host::Value> &args) { return extreme(args, false, "Min"); }

// Ticks: sixtieths of a second, Microseconds: microseconds, since the process started.
const std::chrono::steady_clock::time_point kStarted = std::chrono::steady_clock::now();

std::chrono::steady_clock::time_point started() { return kStarted; }

host::Value numTicks(const std::vector<host::Value> &) {
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started());
  return host::Value::integer(static_cast<std::int32_t>(elapsed.count() * 60 / 1000000));
}

host::Value numMicroseconds(const std::vector<host::Value> &) {
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started());
  return host::Value::real(static_cast<double>(elapsed.count()));
}

}  // namespace

const Interpreter::BuiltinRow Interpreter::kNumberBuiltins[] = {
    {"abs",          1, 1,  &Interpreter::pure<numAbs>},
    {"round",        1, 1,  &Interpreter::pure<numRound>},
    {"floor",        1, 1,  &Interpreter::pure<numFloor>},
    {"ceil",         1, 1,  &Interpreter::pure<numCeil>},
    {"sqrt",         1, 1,  &Interpreter::pure<numSqrt>},
    {"cdbl",         1, 1,  &Interpreter::pure<numCDbl>},
    {"max",          1, 64, &Interpreter::pure<numMax>},
    {"min",          1, 64, &Interpreter::pure<numMin>},
    {"ticks",        0, 0,  &Interpreter::pure<numTicks>},
    {"microseconds", 0, 0,  &Interpreter::pure<numMicroseconds>},
    {nullptr,        0, 0,  nullptr},
};

}  // namespace kchost
