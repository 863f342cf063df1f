#pragma once
// Modified UTF-8, the encoding of the strings that JNI takes (NewStringUTF, FindClass).

#include <string>

/// The modified UTF-8 that NewStringUTF and FindClass take for text read as UTF-8 the way the java
/// launcher reads its arguments in a UTF-8 locale: each malformed part becomes U+FFFD, a code point
/// above U+FFFF becomes a surrogate pair of two 3-byte sequences, a zero byte becomes C0 80.
std::string toModifiedUtf8(const std::string& text);
