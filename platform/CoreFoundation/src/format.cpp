/*
** format.cpp: CFStringCreateWithFormat and its relatives. The format is printf's, plus %@
** for the description of an object (a string's description is its text), %C for one
** UTF-16 unit and %S for a zero-terminated run of them. %s takes UTF-8 text (bytes that are
** not UTF-8 are read as MacRoman). Positional arguments (%1$d) are not supported: such a
** conversion is copied to the result as it is written.
*/
#include "encoding.h"

#include <cstdio>
#include <cstring>

namespace cf {

namespace {

/* One conversion as written: flags, width, precision, length modifier and conversion. */
struct Spec {
    std::string flags;
    int         width = -1;        /* -1: none */
    int         precision = -1;    /* -1: none */
    std::string length;            /* "", "hh", "h", "l", "ll", "q", "L", "z", "t", "j" */
    char        conversion = 0;
};

bool isFlag(char c) { return std::strchr("-+ #0'", c) != nullptr; }

/* Reads a conversion from fmt at i (just after '%'); false when it is not one we handle. */
bool parseSpec(const std::string &fmt, size_t &i, Spec &spec, va_list &ap) {
    while (i < fmt.size() && isFlag(fmt[i])) spec.flags += fmt[i++];
    if (i < fmt.size() && fmt[i] == '*') { spec.width = va_arg(ap, int); i++; }
    else { int w = 0; bool any = false; while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') { w = w * 10 + (fmt[i++] - '0'); any = true; } if (any) spec.width = w; }
    if (i < fmt.size() && fmt[i] == '$') return false;
    if (i < fmt.size() && fmt[i] == '.') {
        i++;
        if (i < fmt.size() && fmt[i] == '*') { spec.precision = va_arg(ap, int); i++; }
        else { int p = 0; while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') p = p * 10 + (fmt[i++] - '0'); spec.precision = p; }
    }
    static const char *const kLengths[] = {"hh", "ll", "h", "l", "q", "L", "z", "t", "j"};
    for (const char *len : kLengths)
        if (fmt.compare(i, std::strlen(len), len) == 0) { spec.length = len; i += std::strlen(len); break; }
    if (i >= fmt.size()) return false;
    spec.conversion = fmt[i++];
    return true;
}

/* printf of one value through the conversion as written. */
template <class T> std::string printOne(const Spec &spec, const char *length, char conversion, T value) {
    std::string f = "%" + spec.flags;
    if (spec.width >= 0) f += std::to_string(spec.width);
    if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
    f += length;
    f += conversion;
    int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n < 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), f.c_str(), value);
    out.resize(static_cast<size_t>(n));
    return out;
}

/* Pads text to the width, on the left unless the '-' flag asks for the right. */
std::string pad(const Spec &spec, std::string text) {
    CFIndex chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    if (spec.width > chars) {
        std::string spaces(static_cast<size_t>(spec.width - chars), ' ');
        text = spec.flags.find('-') != std::string::npos ? text + spaces : spaces + text;
    }
    return text;
}

std::string textOfCString(const char *s) {
    if (s == nullptr) return "(null)";
    Units units;
    size_t n = std::strlen(s);
    if (!decodeBytes(reinterpret_cast<const UInt8 *>(s), static_cast<CFIndex>(n), kCFStringEncodingUTF8, units)) {
        units.clear();
        decodeBytes(reinterpret_cast<const UInt8 *>(s), static_cast<CFIndex>(n), kCFStringEncodingMacRoman, units);
    }
    return utf8OfUnits(units);
}

std::string textOfUnits(const UniChar *s) {
    if (s == nullptr) return "(null)";
    Units units;
    while (*s != 0) units.push_back(*s++);
    return utf8OfUnits(units);
}

std::string cut(const Spec &spec, std::string text) {
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < text.size()) {
        size_t end = static_cast<size_t>(spec.precision);
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
        text.resize(end);
    }
    return text;
}

std::string integerText(const Spec &spec, va_list &ap) {
    const std::string &l = spec.length;
    bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
    if (l == "ll" || l == "q" || l == "j") {
        if (isSigned) return printOne(spec, "ll", spec.conversion, va_arg(ap, long long));
        return printOne(spec, "ll", spec.conversion, va_arg(ap, unsigned long long));
    }
    if (l == "l" || l == "z" || l == "t") {
        if (isSigned) return printOne(spec, "l", spec.conversion, va_arg(ap, long));
        return printOne(spec, "l", spec.conversion, va_arg(ap, unsigned long));
    }
    if (isSigned) return printOne(spec, l.c_str(), spec.conversion, va_arg(ap, int));
    return printOne(spec, l.c_str(), spec.conversion, va_arg(ap, unsigned int));
}

/* The text of one conversion, consuming its argument. */
std::string convert(const Spec &spec, va_list &ap) {
    switch (spec.conversion) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            return integerText(spec, ap);
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (spec.length == "L") return printOne(spec, "L", spec.conversion, va_arg(ap, long double));
            return printOne(spec, "", spec.conversion, va_arg(ap, double));
        case 'c': {
            char c = static_cast<char>(va_arg(ap, int));
            return pad(spec, textOfCString(std::string(1, c).c_str()));
        }
        case 'C': {
            UniChar c[2] = {static_cast<UniChar>(va_arg(ap, int)), 0};
            return pad(spec, textOfUnits(c));
        }
        case 's': return pad(spec, cut(spec, textOfCString(va_arg(ap, const char *))));
        case 'S': return pad(spec, cut(spec, textOfUnits(va_arg(ap, const UniChar *))));
        case 'p': return printOne(spec, "", 'p', va_arg(ap, void *));
        case '@': {
            CFTypeRef obj = va_arg(ap, CFTypeRef);
            return pad(spec, cut(spec, obj != nullptr ? describe(obj) : "(null)"));
        }
        case '%': return "%";
        default:  return std::string();
    }
}

}  // namespace

/* The formatted text of format, as UTF-8. */
std::string formatText(CFStringRef format, va_list ap) {
    std::string fmt = utf8Of(format), out;
    va_list args;
    va_copy(args, ap);
    for (size_t i = 0; i < fmt.size();) {
        if (fmt[i] != '%') { out += fmt[i++]; continue; }
        size_t start = i++;
        Spec spec;
        if (!parseSpec(fmt, i, spec, args)) {
            out.append(fmt, start, i - start);
            continue;
        }
        out += convert(spec, args);
    }
    va_end(args);
    return out;
}

}  // namespace cf

using namespace cf;

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format, va_list arguments) {
    if (format == nullptr) return nullptr;
    return makeStringUTF8(formatText(format, arguments));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...) {
    va_list ap;
    va_start(ap, format);
    CFStringRef s = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, ap);
    va_end(ap);
    return s;
}

void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, va_list arguments) {
    CFStringRef piece = CFStringCreateWithFormatAndArguments(nullptr, formatOptions, format, arguments);
    if (piece == nullptr) return;
    CFStringAppend(theString, piece);
    CFRelease(piece);
}

void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...) {
    va_list ap;
    va_start(ap, format);
    CFStringAppendFormatAndArguments(theString, formatOptions, format, ap);
    va_end(ap);
}
