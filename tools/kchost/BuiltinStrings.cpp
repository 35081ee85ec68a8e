// The built-ins that act on strings, in two tables beside their functions: the functions
// (Trim, Replace, Split, NthField, Uppercase, StrComp, the byte-wise LenB, MidB …, Format,
// EndOfLine, the encodings) and the members the newer form of the language gives a String
// (s.Length, s.Left(3), s.Trim …). Characters are UTF-8 code points; the *B forms count bytes.
// Searches and comparisons go without regard to ASCII case, as the host's do, unless named
// binary.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "Interpreter.h"
#include "host/String.h"

namespace kchost {
namespace {

[[noreturn]] void fail(const std::string &message) { throw ScriptError(message); }

std::string text(const std::vector<host::Value> &args, std::size_t i, const char *function) {
  if (args[i].isNil()) return {};
  if (args[i].kind() != host::Kind::String)
    fail(std::string(function) + " needs a String as argument " + std::to_string(i + 1) + ", not " + args[i].describe());
  return stringBytes(args[i]);
}

std::int64_t whole(const std::vector<host::Value> &args, std::size_t i, const char *function) {
  if (!isNumber(args[i]))
    fail(std::string(function) + " needs a number as argument " + std::to_string(i + 1) + ", not " + args[i].describe());
  return wholeNumber(args[i], 64, function);
}

host::Value integer(std::size_t n) { return host::Value::integer(static_cast<std::int32_t>(n)); }

// Byte offsets where the characters begin, and the size last.
std::vector<std::size_t> starts(const std::string &s) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(s.size());
  return at;
}

// Where `find` first occurs in `s` at or after byte `from`, without regard to ASCII case.
std::size_t findFolded(const std::string &s, const std::string &find, std::size_t from = 0) {
  return lowerCase(s).find(lowerCase(find), from);
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string &s, bool left, bool right) {
  std::size_t first = 0, last = s.size();
  while (left && first < last && blank(s[first])) ++first;
  while (right && last > first && blank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

host::Value strTrim(const std::vector<host::Value> &args) { return makeString(trimmed(text(args, 0, "Trim"), true, true)); }
host::Value strLTrim(const std::vector<host::Value> &args) { return makeString(trimmed(text(args, 0, "LTrim"), true, false)); }
host::Value strRTrim(const std::vector<host::Value> &args) { return makeString(trimmed(text(args, 0, "RTrim"), false, true)); }

// Replace(s, old, new): the first occurrence of old replaced; ReplaceAll: every one.
std::string replaced(const std::vector<host::Value> &args, bool all, const char *function) {
  std::string s = text(args, 0, function), old = text(args, 1, function), with = text(args, 2, function);
  if (old.empty()) return s;
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = findFolded(s, old, at)) != std::string::npos;) {
    out += s.substr(at, found - at) + with;
    at = found + old.size();
    if (!all) break;
  }
  return out + s.substr(at);
}

host::Value strReplace(const std::vector<host::Value> &args) { return makeString(replaced(args, false, "Replace")); }
host::Value strReplaceAll(const std::vector<host::Value> &args) { return makeString(replaced(args, true, "ReplaceAll")); }

// The fields of s between the separators (a space unless given); an empty separator splits
// into characters, an empty s has no fields.
std::vector<std::string> fields(const std::string &s, const std::string &separator) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  if (separator.empty()) {
    std::vector<std::size_t> at = starts(s);
    for (std::size_t i = 0; i + 1 < at.size(); ++i) out.push_back(s.substr(at[i], at[i + 1] - at[i]));
    return out;
  }
  std::size_t at = 0;
  for (std::size_t found; (found = findFolded(s, separator, at)) != std::string::npos; at = found + separator.size())
    out.push_back(s.substr(at, found - at));
  out.push_back(s.substr(at));
  return out;
}

std::string separatorArgument(const std::vector<host::Value> &args, std::size_t i, const char *function) {
  return args.size() > i ? text(args, i, function) : " ";
}

host::Value strSplit(const std::vector<host::Value> &args) {
  std::vector<host::Value> parts;
  for (const std::string &field : fields(text(args, 0, "Split"), separatorArgument(args, 1, "Split"))) parts.push_back(makeString(field));
  return makeArray("string", parts);
}

host::Value strJoin(const std::vector<host::Value> &args) {
  if (!isArray(args[0])) fail("Join needs an array of strings, not " + args[0].describe());
  std::string separator = separatorArgument(args, 1, "Join"), out;
  std::vector<host::Value> parts = arrayElements(args[0]);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].kind() != host::Kind::String) fail("Join needs an array of strings, not one holding " + parts[i].describe());
    out += (i ? separator : "") + stringBytes(parts[i]);
  }
  return makeString(out);
}

// NthField(s, separator, n): field n (1 is the first), "" beyond the last; CountFields.
host::Value strNthField(const std::vector<host::Value> &args) {
  std::vector<std::string> all = fields(text(args, 0, "NthField"), text(args, 1, "NthField"));
  std::int64_t n = whole(args, 2, "NthField");
  if (n < 1 || n > static_cast<std::int64_t>(all.size())) return makeString("");
  return makeString(all[static_cast<std::size_t>(n - 1)]);
}

host::Value strCountFields(const std::vector<host::Value> &args) {
  return integer(fields(text(args, 0, "CountFields"), text(args, 1, "CountFields")).size());
}

host::Value strUppercase(const std::vector<host::Value> &args) {
  std::string s = text(args, 0, "Uppercase");
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return makeString(s);
}

host::Value strLowercase(const std::vector<host::Value> &args) { return makeString(lowerCase(text(args, 0, "Lowercase"))); }

// Titlecase: the first letter of each word upper case, the others lower case.
host::Value strTitlecase(const std::vector<host::Value> &args) {
  std::string s = lowerCase(text(args, 0, "Titlecase"));
  bool start = true;
  for (char &c : s) {
    if (start && std::isalpha(static_cast<unsigned char>(c))) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start = !std::isalnum(static_cast<unsigned char>(c)) && c != '\'';
  }
  return makeString(s);
}

// StrComp(a, b[, mode]): -1, 0 or 1; mode 0 compares bytes, any other without ASCII case.
host::Value strStrComp(const std::vector<host::Value> &args) {
  std::string a = text(args, 0, "StrComp"), b = text(args, 1, "StrComp");
  bool binary = args.size() > 2 && whole(args, 2, "StrComp") == 0;
  int order = binary ? a.compare(b) : lowerCase(a).compare(lowerCase(b));
  return host::Value::integer(order < 0 ? -1 : order > 0);
}

// The byte-wise forms: LenB, LeftB, RightB, MidB (1 is the first byte), InStrB (with case).
host::Value strLenB(const std::vector<host::Value> &args) { return integer(text(args, 0, "LenB").size()); }

host::Value strLeftB(const std::vector<host::Value> &args) {
  std::string s = text(args, 0, "LeftB");
  return makeString(s.substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(whole(args, 1, "LeftB"), 0, s.size()))));
}

host::Value strRightB(const std::vector<host::Value> &args) {
  std::string s = text(args, 0, "RightB");
  std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(whole(args, 1, "RightB"), 0, s.size()));
  return makeString(s.substr(s.size() - n));
}

host::Value strMidB(const std::vector<host::Value> &args) {
  std::string s = text(args, 0, "MidB");
  std::int64_t start = whole(args, 1, "MidB");
  if (start < 1) fail("MidB needs a start of 1 or more, not " + std::to_string(start));
  if (start > static_cast<std::int64_t>(s.size())) return makeString("");
  std::int64_t count = args.size() > 2 ? std::max<std::int64_t>(whole(args, 2, "MidB"), 0) : static_cast<std::int64_t>(s.size());
  return makeString(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(std::min<std::int64_t>(count, s.size()))));
}

host::Value strInStrB(const std::vector<host::Value> &args) {
  bool from = args.size() == 3;
  std::int64_t start = from ? whole(args, 0, "InStrB") : 1;
  std::string s = text(args, from ? 1 : 0, "InStrB"), find = text(args, from ? 2 : 1, "InStrB");
  if (start < 1) fail("InStrB needs a start of 1 or more, not " + std::to_string(start));
  if (start > static_cast<std::int64_t>(s.size())) return integer(0);
  std::size_t found = s.find(find, static_cast<std::size_t>(start - 1));
  return integer(found == std::string::npos ? 0 : found + 1);
}

host::Value strChrB(const std::vector<host::Value> &args) {
  std::int64_t code = whole(args, 0, "ChrB");
  if (code < 0 || code > 255) fail("ChrB needs a byte from 0 to 255, not " + std::to_string(code));
  return host::stringValue(std::string(1, static_cast<char>(code)), host::kEncodingUndeclared);
}

host::Value strAscB(const std::vector<host::Value> &args) {
  std::string s = text(args, 0, "AscB");
  return integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

// Format(number, spec): the number by a pattern of # (a digit if there is one), 0 (a digit
// always), "." (the decimal point), "," (thousands separators) and "%" (as a percentage);
// other characters stand as they are. A pattern with ";" gives the negative form after it.
host::Value strFormat(const std::vector<host::Value> &args) {
  if (!isNumber(args[0])) fail("Format needs a number, not " + args[0].describe());
  std::string spec = text(args, 1, "Format");
  double value = args[0].asDouble();
  std::size_t semicolon = spec.find(';');
  bool negativeForm = value < 0 && semicolon != std::string::npos;
  spec = negativeForm ? spec.substr(semicolon + 1) : spec.substr(0, semicolon);
  if (negativeForm || spec.find('-') != std::string::npos) value = std::fabs(value);
  if (spec.find('%') != std::string::npos) value *= 100;
  std::size_t point = spec.find('.');
  std::string integerPart = spec.substr(0, point), fraction = point == std::string::npos ? "" : spec.substr(point + 1);
  int decimals = static_cast<int>(std::count_if(fraction.begin(), fraction.end(), [](char c) { return c == '#' || c == '0'; }));
  int required = static_cast<int>(std::count(fraction.begin(), fraction.end(), '0'));
  int minimum = static_cast<int>(std::count(integerPart.begin(), integerPart.end(), '0'));
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
  std::string digits = buffer, whole = digits.substr(0, digits.find('.')), frac;
  if (decimals > 0) frac = digits.substr(digits.find('.') + 1);
  while (static_cast<int>(frac.size()) > required && !frac.empty() && frac.back() == '0') frac.pop_back();
  if (whole == "0" && minimum == 0) whole.clear();
  while (static_cast<int>(whole.size()) < minimum) whole = "0" + whole;
  if (integerPart.find(',') != std::string::npos)
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<std::size_t>(i), ",");
  std::string number = whole + (frac.empty() ? "" : "." + frac);
  if (value < 0 && !negativeForm) number = "-" + number;
  std::string out;
  bool placed = false;
  for (char c : spec) {
    if (c == '#' || c == '0' || c == '.' || c == ',') {
      if (!placed) out += number;
      placed = true;
    } else if (c == '+') {
      out += value < 0 ? "" : "+";
    } else if (c != '-' || !negativeForm) {
      out += c == '-' ? "" : std::string(1, c);
    }
  }
  return makeString(placed ? out : out + number);
}

host::Value strEndOfLine(const std::vector<host::Value> &) { return makeString("\n"); }
host::Value strEndOfLineWindows(const std::vector<host::Value> &) { return makeString("\r\n"); }
host::Value strEndOfLineMacintosh(const std::vector<host::Value> &) { return makeString("\r"); }

// The text encodings, as the host's codes for them; ConvertEncoding gives the text in another
// encoding (text the encoding cannot hold raises UnsupportedOperationException),
// DefineEncoding the same bytes marked as that encoding.
host::Value encodingUTF8(const std::vector<host::Value> &) { return host::Value::integer(static_cast<std::int32_t>(host::kEncodingUTF8)); }
host::Value encodingASCII(const std::vector<host::Value> &) { return host::Value::integer(static_cast<std::int32_t>(host::kEncodingASCII)); }
host::Value encodingMacRoman(const std::vector<host::Value> &) { return host::Value::integer(static_cast<std::int32_t>(host::kEncodingMacRoman)); }
host::Value encodingUTF16(const std::vector<host::Value> &) { return host::Value::integer(static_cast<std::int32_t>(host::kEncodingUTF16)); }

std::uint32_t encodingArgument(const std::vector<host::Value> &args, std::size_t i, const char *function) {
  std::uint32_t code = static_cast<std::uint32_t>(whole(args, i, function));
  if (!host::knownEncoding(code)) fail(std::string(function) + " needs one of the Encodings, not " + args[i].describe());
  return code;
}

host::Value strConvertEncoding(const std::vector<host::Value> &args) {
  std::string s = text(args, 0, "ConvertEncoding");
  std::uint32_t to = encodingArgument(args, 1, "ConvertEncoding");
  std::uint32_t from = args[0].isNil() ? host::kEncodingUTF8 : host::stringEncoding(args[0].stringHandle());
  std::optional<std::string> converted = host::convertText(s, from, to);
  if (!converted) throw HostException(makeException("UnsupportedOperationException", "the text cannot be held in that encoding"));
  return host::stringValue(*converted, to);
}

host::Value strDefineEncoding(const std::vector<host::Value> &args) {
  return host::stringValue(text(args, 0, "DefineEncoding"), encodingArgument(args, 1, "DefineEncoding"));
}

// ---- members of a String

// s.Length: the characters; s.Left(n), s.Right(n), s.Middle(start[, length]) (0 is the first);
// s.IndexOf([start,] find) (0-based, -1 when absent); s.ToText: the string itself.
host::Value stringLength(const host::Value &self, const std::vector<host::Value> &) {
  return integer(starts(stringBytes(self)).size() - 1);
}

std::string characters(const std::string &s, std::int64_t from, std::int64_t count) {
  std::vector<std::size_t> at = starts(s);
  std::int64_t length = static_cast<std::int64_t>(at.size()) - 1;
  from = std::clamp<std::int64_t>(from, 0, length);
  std::int64_t to = count < 0 ? length : std::min(length, from + count);
  return to <= from ? std::string() : s.substr(at[static_cast<std::size_t>(from)], at[static_cast<std::size_t>(to)] - at[static_cast<std::size_t>(from)]);
}

host::Value stringLeft(const host::Value &self, const std::vector<host::Value> &args) {
  return makeString(characters(stringBytes(self), 0, std::max<std::int64_t>(whole(args, 0, "Left"), 0)));
}

host::Value stringRight(const host::Value &self, const std::vector<host::Value> &args) {
  std::string s = stringBytes(self);
  std::int64_t n = std::max<std::int64_t>(whole(args, 0, "Right"), 0), length = static_cast<std::int64_t>(starts(s).size()) - 1;
  return makeString(characters(s, std::max<std::int64_t>(length - n, 0), n));
}

host::Value stringMiddle(const host::Value &self, const std::vector<host::Value> &args) {
  std::int64_t count = args.size() > 1 ? std::max<std::int64_t>(whole(args, 1, "Middle"), 0) : -1;
  return makeString(characters(stringBytes(self), std::max<std::int64_t>(whole(args, 0, "Middle"), 0), count));
}

host::Value stringIndexOf(const host::Value &self, const std::vector<host::Value> &args) {
  bool from = args.size() == 2;
  std::string s = stringBytes(self), find = text(args, from ? 1 : 0, "IndexOf");
  std::vector<std::size_t> at = starts(s);
  std::int64_t start = from ? std::clamp<std::int64_t>(whole(args, 0, "IndexOf"), 0, at.size() - 1) : 0;
  std::size_t found = findFolded(s, find, at[static_cast<std::size_t>(start)]);
  if (found == std::string::npos) return host::Value::integer(-1);
  return integer(static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), found) - at.begin()));
}

// The members that take the string as the first argument of the function of that name.
template <PureFunction F>
host::Value withSelf(const host::Value &self, const std::vector<host::Value> &args) {
  std::vector<host::Value> all{self};
  all.insert(all.end(), args.begin(), args.end());
  return F(all);
}

host::Value itself(const host::Value &self, const std::vector<host::Value> &) { return self; }

}  // namespace

// Rows: name, fewest and most arguments, function (see Builtins.cpp).
const Interpreter::BuiltinRow Interpreter::kStringBuiltins[] = {
    {"trim",            1, 1, &Interpreter::pure<strTrim>},
    {"ltrim",           1, 1, &Interpreter::pure<strLTrim>},
    {"rtrim",           1, 1, &Interpreter::pure<strRTrim>},
    {"replace",         3, 3, &Interpreter::pure<strReplace>},
    {"replaceall",      3, 3, &Interpreter::pure<strReplaceAll>},
    {"split",           1, 2, &Interpreter::pure<strSplit>},
    {"join",            1, 2, &Interpreter::pure<strJoin>},
    {"nthfield",        3, 3, &Interpreter::pure<strNthField>},
    {"countfields",     2, 2, &Interpreter::pure<strCountFields>},
    {"uppercase",       1, 1, &Interpreter::pure<strUppercase>},
    {"lowercase",       1, 1, &Interpreter::pure<strLowercase>},
    {"titlecase",       1, 1, &Interpreter::pure<strTitlecase>},
    {"strcomp",         2, 3, &Interpreter::pure<strStrComp>},
    {"lenb",            1, 1, &Interpreter::pure<strLenB>},
    {"leftb",           2, 2, &Interpreter::pure<strLeftB>},
    {"rightb",          2, 2, &Interpreter::pure<strRightB>},
    {"midb",            2, 3, &Interpreter::pure<strMidB>},
    {"instrb",          2, 3, &Interpreter::pure<strInStrB>},
    {"chrb",            1, 1, &Interpreter::pure<strChrB>},
    {"ascb",            1, 1, &Interpreter::pure<strAscB>},
    {"format",          2, 2, &Interpreter::pure<strFormat>},
    {"endofline",       0, 0, &Interpreter::pure<strEndOfLine>},
    {"endofline.unix",  0, 0, &Interpreter::pure<strEndOfLine>},
    {"endofline.windows", 0, 0, &Interpreter::pure<strEndOfLineWindows>},
    {"endofline.macintosh", 0, 0, &Interpreter::pure<strEndOfLineMacintosh>},
    {"encodings.utf8",  0, 0, &Interpreter::pure<encodingUTF8>},
    {"encodings.ascii", 0, 0, &Interpreter::pure<encodingASCII>},
    {"encodings.macroman", 0, 0, &Interpreter::pure<encodingMacRoman>},
    {"encodings.utf16", 0, 0, &Interpreter::pure<encodingUTF16>},
    {"convertencoding", 2, 2, &Interpreter::pure<strConvertEncoding>},
    {"defineencoding",  2, 2, &Interpreter::pure<strDefineEncoding>},
    {nullptr,           0, 0, nullptr},
};

// Rows: the members of a String value, as the newer form of the language calls them.
const Interpreter::MemberRow Interpreter::kStringMembers[] = {
    {MemberOwner::String, "length",     0, 0, &Interpreter::pureMember<stringLength>},
    {MemberOwner::String, "left",       1, 1, &Interpreter::pureMember<stringLeft>},
    {MemberOwner::String, "right",      1, 1, &Interpreter::pureMember<stringRight>},
    {MemberOwner::String, "middle",     1, 2, &Interpreter::pureMember<stringMiddle>},
    {MemberOwner::String, "indexof",    1, 2, &Interpreter::pureMember<stringIndexOf>},
    {MemberOwner::String, "trim",       0, 0, &Interpreter::pureMember<withSelf<strTrim>>},
    {MemberOwner::String, "trimleft",   0, 0, &Interpreter::pureMember<withSelf<strLTrim>>},
    {MemberOwner::String, "trimright",  0, 0, &Interpreter::pureMember<withSelf<strRTrim>>},
    {MemberOwner::String, "uppercase",  0, 0, &Interpreter::pureMember<withSelf<strUppercase>>},
    {MemberOwner::String, "lowercase",  0, 0, &Interpreter::pureMember<withSelf<strLowercase>>},
    {MemberOwner::String, "titlecase",  0, 0, &Interpreter::pureMember<withSelf<strTitlecase>>},
    {MemberOwner::String, "replace",    2, 2, &Interpreter::pureMember<withSelf<strReplace>>},
    {MemberOwner::String, "replaceall", 2, 2, &Interpreter::pureMember<withSelf<strReplaceAll>>},
    {MemberOwner::String, "split",      0, 1, &Interpreter::pureMember<withSelf<strSplit>>},
    {MemberOwner::String, "nthfield",   2, 2, &Interpreter::pureMember<withSelf<strNthField>>},
    {MemberOwner::String, "countfields", 1, 1, &Interpreter::pureMember<withSelf<strCountFields>>},
    {MemberOwner::String, "bytes",      0, 0, &Interpreter::pureMember<withSelf<strLenB>>},
    {MemberOwner::String, "totext",     0, 0, &Interpreter::pureMember<itself>},
    {MemberOwner::String, "tostring",   0, 0, &Interpreter::pureMember<itself>},
    {MemberOwner::String, nullptr,      0, 0, nullptr},
};

}  // namespace kchost
