#pragma once
// Class-path argument files: the text of a java @argfile whose class path option lists entries.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Appends the entries of the class-path argument file text to entries: the pieces between the
/// ':' of the list of its first class path option ("-cp", "--class-path", a token that begins
/// with "-classpath", each followed by the list, or "--class-path=" and the list), the tokens
/// read as java reads an @argfile. The tokens are unquoted in place, so entries point into text.
/// False with the reason in error (such as "contains a NUL byte") when the text cannot be used.
bool parseClassPathFile(char* text, size_t size, std::vector<std::string_view>& entries,
                        std::string* error);
