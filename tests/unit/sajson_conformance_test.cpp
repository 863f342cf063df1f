// Runs kelvo-json over the public JSON conformance corpus (json-test-suite) and
// compares every outcome with a table written by hand from this parser's own
// grammar. That grammar is looser than the corpus's in places (trailing commas,
// leading zeros, a bare "-", "1.", "1e", no UTF-8 validation) and stricter in
// one (the root must be an array or an object), so the y_/n_ prefixes of the
// file names do not decide the outcome here: each row does, and a row that
// departs from its prefix says why.

#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "process.h"

namespace {

/// One corpus file and what kelvo-json must make of it.
struct Row {
  // The bare name inside the corpus folder. It is joined to the folder to find the input, matched
  // against the directory listing and turned into the test's name, so it must be spelled exactly
  // as on disk, extension included.
  const char* file;
  // This field alone tells the two kinds of row apart: the runner takes a null dump as a refusal
  // and reads error instead. One of dump and error is therefore set and the other null, a rule the
  // three helpers below keep.
  const char* dump;   ///< accepted: the whole output line, without its newline
  // Set by acceptEither alone. The runner tries it before dump, and a null here means that just
  // one output line will do.
  const char* dump2;  ///< accepted: the output with two equal keys swapped, or null
  // Lines and columns start at 1, and an error at the end of the text points just past the last
  // character: 100000 opening brackets give 1:100001. The path in front and the line feed behind
  // are left out here, because the runner adds them before it compares.
  const char* error;  ///< refused: "LINE:COLUMN: MESSAGE"
  // Takes no part in the verdict; it is only copied into the test report. Nothing checks it, so it
  // has to be kept in step by hand when an expectation changes.
  const char* why;    ///< why the outcome departs from the file name's verdict, or null
};

// The dump is what the tool prints, not what the file spells: y_number_minus_zero expects [0], and
// y_array_with_leading_space expects [1] without the blank. A raw string literal keeps the escapes
// in the output readable, while rows with bytes outside ASCII need an ordinary literal with \x
// escapes.
constexpr Row accept(const char* file, const char* dump, const char* why = nullptr) {
  return {file, dump, nullptr, nullptr, why};
}

// Members with equal keys stay side by side, in either order.
constexpr Row acceptEither(const char* file, const char* dump, const char* dump2) {
  // Needed only when the values under the equal keys differ. In y_object_duplicated_key_and_value
  // they are equal too, so both orders print the same line and plain accept is enough.
  return {file, dump, dump2, nullptr, nullptr};
}

// Both dumps stay null, which makes the runner expect exit status 1, nothing on the output and
// this message on the error stream. The position is part of the expectation, so a parser change
// that refuses the same text one column later fails the row.
constexpr Row refuse(const char* file, const char* error, const char* why = nullptr) {
  return {file, nullptr, nullptr, error, why};
}

// The root's kind is judged before its contents: n_string_single_doublequote is an unfinished
// string, yet its message is about the root, at 1:1. The n_ rows with this message carry no
// reason, since a refusal agrees with their prefix. Text that is empty or blank is another case
// and gives "no root element".
constexpr const char* kScalarRoot = "the root must be an array or an object";
// One comma, and only after a value. A comma right after the opening bracket is refused
// (n_array_just_comma, 1:2), and so is a second one (n_array_double_extra_comma, 1:6). The
// accepted comma leaves no trace in the dump: n_array_number_and_comma prints [1].
constexpr const char* kTrailingComma = "a comma right before the closing bracket is accepted";
// The digits are still read as decimal: 012 prints as 12, where an octal reading would give 10. A
// minus in front changes nothing about this, so -012 prints as -12.
constexpr const char* kLeadingZeros = "leading zeros are accepted";
// With no digits the value is the integer 0, so n_array_just_minus prints [0]. What follows the
// minus is then judged as the text after a finished number, which is why n_number_minus_infinity
// fails at column 3 with a missing comma and not with an unknown value.
constexpr const char* kBareMinus = "'-' needs no digit after it";
// The dot alone already makes the number a real, so "-2." prints as -2.0 and not as -2. It cannot
// open a number by itself: n_number_starting_with_dot is refused at 1:2, while the same digits
// behind a minus are accepted and print as -0.123.
constexpr const char* kBareDot = "'.' needs no digit after it";
constexpr const char* kBareExponent = "'e' needs no digit after it";
// This holds for bytes written directly inside quotes, which reach the dump unchanged, so an
// accepted row's output need not be valid UTF-8. Escapes are stricter: the raw bytes of U+D800 are
// accepted, while an escaped lead surrogate without its trail is refused. Outside quotes such
// bytes are refused as an unknown value.
constexpr const char* kRawBytes = "string bytes are not validated as UTF-8";
// What stands before the NUL decides the message. In n_string_unescaped_ctrl_char three characters
// remain, an opening bracket, a quote and a letter, so the error is an unexpected end at 1:4.
// Big-endian UTF-16 without a mark begins with a NUL, which leaves an empty text and no root
// element.
constexpr const char* kNulCut = "the text ends at the first NUL byte";

// The text "[" followed by 500 times "[" and 500 times "]" is built at run time.
const std::string kNested500 = std::string(500, '[') + std::string(500, ']');

const Row kParsing[] = {
    // Accepted by both grammars: the dump follows the output rules.
    accept("y_array_arraysWithSpaces.json", R"([[]])"),
    accept("y_array_empty-string.json", R"([""])"),
    accept("y_array_empty.json", R"([])"),
    accept("y_array_ending_with_newline.json", R"(["a"])"),
    accept("y_array_false.json", R"([false])"),
    accept("y_array_heterogeneous.json", R"([null,1,"1",{}])"),
    accept("y_array_null.json", R"([null])"),
    accept("y_array_with_1_and_newline.json", R"([1])"),
    accept("y_array_with_leading_space.json", R"([1])"),
    accept("y_array_with_several_null.json", R"([1,null,null,null,2])"),
    accept("y_array_with_trailing_space.json", R"([2])"),
    // 123 * 1e65, both rounded to nearest.
    accept("y_number.json", R"([1.2300000000000001e+67])"),
    accept("y_number_0e+1.json", R"([0.0])"),
    accept("y_number_0e1.json", R"([0.0])"),
    accept("y_number_after_space.json", R"([4])"),
    // Mantissa 1, 78 fraction digits: -(1 * 1e-78).
    accept("y_number_double_close_to_zero.json", R"([-1e-78])"),
    accept("y_number_int_with_exp.json", R"([200.0])"),
    accept("y_number_minus_zero.json", R"([0])"),
    accept("y_number_negative_int.json", R"([-123])"),
    accept("y_number_negative_one.json", R"([-1])"),
    accept("y_number_negative_zero.json", R"([0])"),
    accept("y_number_real_capital_e.json", R"([1e+22])"),
    accept("y_number_real_capital_e_neg_exp.json", R"([0.01])"),
    accept("y_number_real_capital_e_pos_exp.json", R"([100.0])"),
    accept("y_number_real_exponent.json", R"([1.2299999999999999e+47])"),
    // Mantissa 123456, exponent 78 - 3.
    accept("y_number_real_fraction_exponent.json", R"([1.23456e+80])"),
    accept("y_number_real_neg_exp.json", R"([0.01])"),
    accept("y_number_real_pos_exponent.json", R"([100.0])"),
    accept("y_number_simple_int.json", R"([123])"),
    accept("y_number_simple_real.json", R"([123.456789])"),
    accept("y_object.json", R"({"asd":"sdf","dfg":"fgh"})"),
    accept("y_object_basic.json", R"({"asd":"sdf"})"),
    acceptEither("y_object_duplicated_key.json", R"({"a":"b","a":"c"})", R"({"a":"c","a":"b"})"),
    accept("y_object_duplicated_key_and_value.json", R"({"a":"b","a":"b"})"),
    accept("y_object_empty.json", R"({})"),
    accept("y_object_empty_key.json", R"({"":0})"),
    accept("y_object_escaped_null_in_key.json", R"({"foo\u0000bar":42})"),
    // Keys of equal length in byte order: max before min.
    accept("y_object_extreme_numbers.json",
           R"({"max":9.9999999999999996e+27,"min":-9.9999999999999996e+27})"),
    // The shorter key first: x before id.
    accept("y_object_long_strings.json",
           R"({"x":[{"id":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}],)"
           R"("id":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})"),
    accept("y_object_simple.json", R"({"a":[]})"),
    accept("y_object_string_unicode.json",
           "{\"title\":\"\xd0\x9f\xd0\xbe\xd0\xbb\xd1\x82\xd0\xbe\xd1\x80\xd0\xb0 "
           "\xd0\x97\xd0\xb5\xd0\xbc\xd0\xbb\xd0\xb5\xd0\xba\xd0\xbe\xd0\xbf\xd0\xb0\"}"),
    accept("y_object_with_newlines.json", R"({"a":"b"})"),
    accept("y_string_1_2_3_bytes_UTF-8_sequences.json", "[\"`\xc4\xaa\xe1\x8a\xab\"]"),
    accept("y_string_accepted_surrogate_pair.json", "[\"\xf0\x90\x90\xb7\"]"),
    accept("y_string_accepted_surrogate_pairs.json", "[\"\xf0\x9f\x98\xb9\xf0\x9f\x92\x8d\"]"),
    accept("y_string_allowed_escapes.json", R"(["\"\\/\u0008\u000c\u000a\u000d\u0009"])"),
    accept("y_string_backslash_and_u_escaped_zero.json", R"(["\\u0000"])"),
    accept("y_string_backslash_doublequotes.json", R"(["\""])"),
    accept("y_string_comments.json", R"(["a/*b*/c/*d//e"])"),
    accept("y_string_double_escape_a.json", R"(["\\a"])"),
    accept("y_string_double_escape_n.json", R"(["\\n"])"),
    accept("y_string_escaped_control_character.json", R"(["\u0012"])"),
    accept("y_string_escaped_noncharacter.json", "[\"\xef\xbf\xbf\"]"),
    accept("y_string_in_array.json", R"(["asd"])"),
    accept("y_string_in_array_with_leading_space.json", R"(["asd"])"),
    accept("y_string_last_surrogates_1_and_2.json", "[\"\xf4\x8f\xbf\xbf\"]"),
    accept("y_string_nbsp_uescaped.json", "[\"new\xc2\xa0line\"]"),
    accept("y_string_nonCharacterInUTF-8_U+10FFFF.json", "[\"\xf4\x8f\xbf\xbf\"]"),
    accept("y_string_nonCharacterInUTF-8_U+FFFF.json", "[\"\xef\xbf\xbf\"]"),
    accept("y_string_null_escape.json", R"(["\u0000"])"),
    accept("y_string_one-byte-utf-8.json", R"([","])"),
    accept("y_string_pi.json", "[\"\xcf\x80\"]"),
    accept("y_string_reservedCharacterInUTF-8_U+1BFFF.json", "[\"\xf0\x9b\xbf\xbf\"]"),
    accept("y_string_simple_ascii.json", R"(["asd "])"),
    accept("y_string_surrogates_U+1D11E_MUSICAL_SYMBOL_G_CLEF.json", "[\"\xf0\x9d\x84\x9e\"]"),
    accept("y_string_three-byte-utf-8.json", "[\"\xe0\xa0\xa1\"]"),
    accept("y_string_two-byte-utf-8.json", "[\"\xc4\xa3\"]"),
    accept("y_string_u+2028_line_sep.json", "[\"\xe2\x80\xa8\"]"),
    accept("y_string_u+2029_par_sep.json", "[\"\xe2\x80\xa9\"]"),
    accept("y_string_uEscape.json", "[\"a\xe3\x82\xaf\xe3\x83\xaa\xe3\x82\xb9\"]"),
    accept("y_string_uescaped_newline.json", R"(["new\u000aline"])"),
    accept("y_string_unescaped_char_delete.json", "[\"\x7f\"]"),
    accept("y_string_unicode.json", "[\"\xea\x99\xad\"]"),
    accept("y_string_unicodeEscapedBackslash.json", R"(["\\"])"),
    accept("y_string_unicode_2.json", "[\"\xe2\x8d\x82\xe3\x88\xb4\xe2\x8d\x82\"]"),
    accept("y_string_unicode_U+10FFFE_nonchar.json", "[\"\xf4\x8f\xbf\xbe\"]"),
    accept("y_string_unicode_U+1FFFE_nonchar.json", "[\"\xf0\x9f\xbf\xbe\"]"),
    accept("y_string_unicode_U+200B_ZERO_WIDTH_SPACE.json", "[\"\xe2\x80\x8b\"]"),
    accept("y_string_unicode_U+2064_invisible_plus.json", "[\"\xe2\x81\xa4\"]"),
    accept("y_string_unicode_U+FDD0_nonchar.json", "[\"\xef\xb7\x90\"]"),
    accept("y_string_unicode_U+FFFE_nonchar.json", "[\"\xef\xbf\xbe\"]"),
    accept("y_string_unicode_escaped_double_quote.json", R"(["\""])"),
    accept("y_string_utf8.json", "[\"\xe2\x82\xac\xf0\x9d\x84\x9e\"]"),
    accept("y_string_with_del_character.json", "[\"a\x7f\x61\"]"),
    accept("y_structure_trailing_newline.json", R"(["a"])"),
    accept("y_structure_true_in_array.json", R"([true])"),
    accept("y_structure_whitespace_array.json", R"([])"),

    // Valid JSON with a scalar root.
    refuse("y_string_space.json", "1:1: document root must be object or array", kScalarRoot),
    refuse("y_structure_lonely_false.json", "1:1: document root must be object or array",
           kScalarRoot),
    refuse("y_structure_lonely_int.json", "1:1: document root must be object or array",
           kScalarRoot),
    refuse("y_structure_lonely_negative_real.json", "1:1: document root must be object or array",
           kScalarRoot),
    refuse("y_structure_lonely_null.json", "1:1: document root must be object or array",
           kScalarRoot),
    refuse("y_structure_lonely_string.json", "1:1: document root must be object or array",
           kScalarRoot),
    refuse("y_structure_lonely_true.json", "1:1: document root must be object or array",
           kScalarRoot),
    refuse("y_structure_string_empty.json", "1:1: document root must be object or array",
           kScalarRoot),

    // Invalid JSON that this grammar accepts.
    accept("n_array_extra_comma.json", R"([""])", kTrailingComma),
    accept("n_array_just_minus.json", R"([0])", kBareMinus),
    accept("n_array_number_and_comma.json", R"([1])", kTrailingComma),
    accept("n_number_-01.json", R"([-1])", kLeadingZeros),
    accept("n_number_-2..json", R"([-2.0])", kBareDot),
    accept("n_number_0.3e+.json", R"([0.30000000000000004])", kBareExponent),
    accept("n_number_0.3e.json", R"([0.30000000000000004])", kBareExponent),
    accept("n_number_0.e1.json", R"([0.0])", kBareDot),
    accept("n_number_0_capital_E+.json", R"([0.0])", kBareExponent),
    accept("n_number_0_capital_E.json", R"([0.0])", kBareExponent),
    accept("n_number_0e+.json", R"([0.0])", kBareExponent),
    accept("n_number_0e.json", R"([0.0])", kBareExponent),
    accept("n_number_1.0e+.json", R"([1.0])", kBareExponent),
    accept("n_number_1.0e-.json", R"([1.0])", kBareExponent),
    accept("n_number_1.0e.json", R"([1.0])", kBareExponent),
    accept("n_number_2.e+3.json", R"([2000.0])", kBareDot),
    accept("n_number_2.e-3.json", R"([0.002])", kBareDot),
    accept("n_number_2.e3.json", R"([2000.0])", kBareDot),
    accept("n_number_9.e+.json", R"([9.0])", "'.' and 'e' need no digit after them"),
    accept("n_number_neg_int_starting_with_zero.json", R"([-12])", kLeadingZeros),
    accept("n_number_neg_real_without_int_part.json", R"([-0.123])",
           "'-' may be followed by '.' and digits"),
    accept("n_number_real_without_fractional_part.json", R"([1.0])", kBareDot),
    accept("n_number_with_leading_zero.json", R"([12])", kLeadingZeros),
    accept("n_object_lone_continuation_byte_in_key_and_trailing_comma.json", "{\"\xb9\":\"0\"}",
           "key bytes are not validated as UTF-8 and a trailing comma is accepted"),
    accept("n_object_trailing_comma.json", R"({"id":0})", kTrailingComma),

    // Invalid JSON refused by this grammar too.
    refuse("n_array_1_true_without_comma.json", "1:4: expected ,"),
    refuse("n_array_a_invalid_utf8.json", "1:2: cannot parse unknown value"),
    refuse("n_array_colon_instead_of_comma.json", "1:4: expected ,"),
    refuse("n_array_comma_after_close.json", "1:5: expected end of input"),
    refuse("n_array_comma_and_number.json", "1:2: cannot parse unknown value"),
    refuse("n_array_double_comma.json", "1:4: cannot parse unknown value"),
    refuse("n_array_double_extra_comma.json", "1:6: cannot parse unknown value"),
    refuse("n_array_extra_close.json", "1:6: expected end of input"),
    refuse("n_array_incomplete.json", "1:5: expected ,"),
    refuse("n_array_incomplete_invalid_value.json", "1:2: cannot parse unknown value"),
    refuse("n_array_inner_array_no_comma.json", "1:3: expected ,"),
    refuse("n_array_invalid_utf8.json", "1:2: cannot parse unknown value"),
    refuse("n_array_items_separated_by_semicolon.json", "1:3: expected ,"),
    refuse("n_array_just_comma.json", "1:2: cannot parse unknown value"),
    refuse("n_array_missing_value.json", "1:5: cannot parse unknown value"),
    refuse("n_array_newlines_unclosed.json", "3:4: unexpected end of input"),
    refuse("n_array_number_and_several_commas.json", "1:4: cannot parse unknown value"),
    refuse("n_array_spaces_vertical_tab_formfeed.json",
           "1:3: illegal unprintable codepoint in string: 11"),
    refuse("n_array_star_inside.json", "1:2: cannot parse unknown value"),
    refuse("n_array_unclosed.json", "1:4: expected ,"),
    refuse("n_array_unclosed_trailing_comma.json", "1:4: unexpected end of input"),
    // The number at the very end fails inside the number scanner.
    refuse("n_array_unclosed_with_new_lines.json", "3:3: unexpected end of input"),
    refuse("n_array_unclosed_with_object_inside.json", "1:4: expected ,"),
    refuse("n_incomplete_false.json", "1:2: expected 'false'"),
    refuse("n_incomplete_null.json", "1:2: expected 'null'"),
    refuse("n_incomplete_true.json", "1:2: expected 'true'"),
    refuse("n_multidigit_number_then_00.json", "1:1: document root must be object or array"),
    refuse("n_number_++.json", "1:2: cannot parse unknown value"),
    refuse("n_number_+1.json", "1:2: cannot parse unknown value"),
    refuse("n_number_+Inf.json", "1:2: cannot parse unknown value"),
    refuse("n_number_-1.0..json", "1:6: expected ,"),
    // "-" alone is the integer 0; the N follows it.
    refuse("n_number_-NaN.json", "1:3: expected ,"),
    refuse("n_number_.-1.json", "1:2: cannot parse unknown value"),
    refuse("n_number_.2e-3.json", "1:2: cannot parse unknown value"),
    refuse("n_number_0.1.2.json", "1:5: expected ,"),
    refuse("n_number_1_000.json", "1:4: expected ,"),
    refuse("n_number_1eE2.json", "1:4: expected ,"),
    refuse("n_number_Inf.json", "1:2: cannot parse unknown value"),
    refuse("n_number_NaN.json", "1:2: cannot parse unknown value"),
    refuse("n_number_U+FF11_fullwidth_digit_one.json", "1:2: cannot parse unknown value"),
    refuse("n_number_expression.json", "1:3: expected ,"),
    refuse("n_number_hex_1_digit.json", "1:3: expected ,"),
    refuse("n_number_hex_2_digits.json", "1:3: expected ,"),
    refuse("n_number_infinity.json", "1:2: cannot parse unknown value"),
    refuse("n_number_invalid+-.json", "1:5: expected ,"),
    refuse("n_number_invalid-negative-real.json", "1:10: expected ,"),
    refuse("n_number_invalid-utf-8-in-bigger-int.json", "1:5: expected ,"),
    refuse("n_number_invalid-utf-8-in-exponent.json", "1:5: expected ,"),
    refuse("n_number_invalid-utf-8-in-int.json", "1:3: expected ,"),
    refuse("n_number_minus_infinity.json", "1:3: expected ,"),
    refuse("n_number_minus_sign_with_trailing_garbage.json", "1:3: expected ,"),
    refuse("n_number_minus_space_1.json", "1:4: expected ,"),
    refuse("n_number_neg_with_garbage_at_end.json", "1:4: expected ,"),
    refuse("n_number_real_garbage_after_e.json", "1:4: expected ,"),
    refuse("n_number_real_with_invalid_utf8_after_e.json", "1:4: expected ,"),
    refuse("n_number_starting_with_dot.json", "1:2: cannot parse unknown value"),
    refuse("n_number_with_alpha.json", "1:5: expected ,"),
    refuse("n_number_with_alpha_char.json", "1:20: expected ,"),
    refuse("n_object_bad_value.json", "1:7: expected 'true'"),
    refuse("n_object_bracket_key.json", "1:2: object key must be quoted"),
    refuse("n_object_comma_instead_of_colon.json", "1:5: expected :"),
    refuse("n_object_double_colon.json", "1:6: cannot parse unknown value"),
    refuse("n_object_emoji.json", "1:2: object key must be quoted"),
    refuse("n_object_garbage_at_end.json", "1:10: expected ,"),
    refuse("n_object_key_with_single_quotes.json", "1:2: object key must be quoted"),
    refuse("n_object_missing_colon.json", "1:6: expected :"),
    refuse("n_object_missing_key.json", "1:2: object key must be quoted"),
    refuse("n_object_missing_semicolon.json", "1:6: expected :"),
    refuse("n_object_missing_value.json", "1:6: unexpected end of input"),
    refuse("n_object_no-colon.json", "1:5: expected :"),
    refuse("n_object_non_string_key.json", "1:2: object key must be quoted"),
    refuse("n_object_non_string_key_but_huge_number_instead.json",
           "1:2: object key must be quoted"),
    refuse("n_object_repeated_null_null.json", "1:2: object key must be quoted"),
    // One trailing comma is accepted, the second one stands where a key belongs.
    refuse("n_object_several_trailing_commas.json", "1:9: object key must be quoted"),
    refuse("n_object_single_quote.json", "1:2: object key must be quoted"),
    refuse("n_object_trailing_comment.json", "1:10: expected end of input"),
    refuse("n_object_trailing_comment_open.json", "1:10: expected end of input"),
    refuse("n_object_trailing_comment_slash_open.json", "1:10: expected end of input"),
    refuse("n_object_trailing_comment_slash_open_incomplete.json", "1:10: expected end of input"),
    refuse("n_object_two_commas_in_a_row.json", "1:10: object key must be quoted"),
    refuse("n_object_unquoted_key.json", "1:2: object key must be quoted"),
    refuse("n_object_unterminated-value.json", "1:8: unexpected end of input"),
    refuse("n_object_with_single_string.json", "1:22: expected :"),
    refuse("n_object_with_trailing_garbage.json", "1:10: expected end of input"),
    refuse("n_single_space.json", "1:2: no root element"),
    // Fewer than six bytes follow the lead surrogate's digits.
    refuse("n_string_1_surrogate_then_escape.json",
           "1:9: unexpected end of input during UTF-16 surrogate pair"),
    refuse("n_string_1_surrogate_then_escape_u.json",
           "1:9: unexpected end of input during UTF-16 surrogate pair"),
    refuse("n_string_1_surrogate_then_escape_u1.json",
           "1:9: unexpected end of input during UTF-16 surrogate pair"),
    refuse("n_string_1_surrogate_then_escape_u1x.json",
           "1:13: invalid character in unicode escape"),
    refuse("n_string_accentuated_char_no_quotes.json", "1:2: cannot parse unknown value"),
    refuse("n_string_backslash_00.json", "1:4: unexpected end of input", kNulCut),
    refuse("n_string_escape_x.json", "1:4: unknown escape"),
    refuse("n_string_escaped_backslash_bad.json", "1:8: unexpected end of input"),
    refuse("n_string_escaped_ctrl_char_tab.json", "1:4: unknown escape"),
    refuse("n_string_escaped_emoji.json", "1:4: unknown escape"),
    refuse("n_string_incomplete_escape.json", "1:6: unexpected end of input"),
    refuse("n_string_incomplete_escaped_character.json",
           "1:9: invalid character in unicode escape"),
    refuse("n_string_incomplete_surrogate.json", "1:14: invalid character in unicode escape"),
    refuse("n_string_incomplete_surrogate_escape_invalid.json",
           "1:15: invalid UTF-16 trail surrogate"),
    refuse("n_string_invalid-utf-8-in-escape.json", "1:5: unexpected end of input"),
    refuse("n_string_invalid_backslash_esc.json", "1:4: unknown escape"),
    refuse("n_string_invalid_unicode_escape.json", "1:6: invalid character in unicode escape"),
    refuse("n_string_invalid_utf8_after_escape.json", "1:4: unknown escape"),
    refuse("n_string_leading_uescaped_thinspace.json", "1:2: cannot parse unknown value"),
    refuse("n_string_no_quotes_with_bad_escape.json", "1:2: cannot parse unknown value"),
    refuse("n_string_single_doublequote.json", "1:1: document root must be object or array"),
    refuse("n_string_single_quote.json", "1:2: cannot parse unknown value"),
    refuse("n_string_single_string_no_double_quotes.json",
           "1:1: document root must be object or array"),
    refuse("n_string_start_escape_unclosed.json", "1:4: unexpected end of input"),
    refuse("n_string_unescaped_ctrl_char.json", "1:4: unexpected end of input", kNulCut),
    refuse("n_string_unescaped_newline.json", "1:6: illegal unprintable codepoint in string: 10"),
    refuse("n_string_unescaped_tab.json", "1:3: illegal unprintable codepoint in string: 9"),
    refuse("n_string_unicode_CapitalU.json", "1:1: document root must be object or array"),
    refuse("n_string_with_trailing_garbage.json", "1:1: document root must be object or array"),
    refuse("n_structure_100000_opening_arrays.json", "1:100001: unexpected end of input"),
    refuse("n_structure_U+2060_word_joined.json", "1:2: cannot parse unknown value"),
    refuse("n_structure_UTF8_BOM_no_data.json", "1:1: no root element"),
    refuse("n_structure_angle_bracket_..json", "1:1: document root must be object or array"),
    refuse("n_structure_angle_bracket_null.json", "1:2: cannot parse unknown value"),
    refuse("n_structure_array_trailing_garbage.json", "1:4: expected end of input"),
    refuse("n_structure_array_with_extra_array_close.json", "1:4: expected end of input"),
    refuse("n_structure_array_with_unclosed_string.json", "1:7: unexpected end of input"),
    refuse("n_structure_ascii-unicode-identifier.json",
           "1:1: document root must be object or array"),
    refuse("n_structure_capitalized_True.json", "1:2: cannot parse unknown value"),
    refuse("n_structure_close_unopened_array.json", "1:1: document root must be object or array"),
    refuse("n_structure_comma_instead_of_closing_brace.json", "1:12: object key must be quoted"),
    refuse("n_structure_double_array.json", "1:3: expected end of input"),
    refuse("n_structure_end_array.json", "1:1: document root must be object or array"),
    refuse("n_structure_incomplete_UTF8_BOM.json", "1:1: document root must be object or array"),
    refuse("n_structure_lone-invalid-utf-8.json", "1:1: document root must be object or array"),
    refuse("n_structure_lone-open-bracket.json", "1:2: unexpected end of input"),
    refuse("n_structure_no_data.json", "1:1: no root element"),
    refuse("n_structure_null-byte-outside-string.json", "1:2: unexpected end of input", kNulCut),
    refuse("n_structure_number_with_trailing_garbage.json",
           "1:1: document root must be object or array"),
    refuse("n_structure_object_followed_by_closing_object.json", "1:3: expected end of input"),
    refuse("n_structure_object_unclosed_no_value.json", "1:5: unexpected end of input"),
    refuse("n_structure_object_with_comment.json", "1:6: cannot parse unknown value"),
    refuse("n_structure_object_with_trailing_garbage.json", "1:13: expected end of input"),
    refuse("n_structure_open_array_apostrophe.json", "1:2: cannot parse unknown value"),
    refuse("n_structure_open_array_comma.json", "1:2: cannot parse unknown value"),
    // 50000 times [{"": and a line feed, skipped as whitespace before the end.
    refuse("n_structure_open_array_object.json", "2:1: unexpected end of input"),
    refuse("n_structure_open_array_open_object.json", "1:3: object key must be quoted"),
    refuse("n_structure_open_array_open_string.json", "1:4: unexpected end of input"),
    refuse("n_structure_open_array_string.json", "1:5: expected ,"),
    refuse("n_structure_open_object.json", "1:2: object key must be quoted"),
    refuse("n_structure_open_object_close_array.json", "1:2: object key must be quoted"),
    refuse("n_structure_open_object_comma.json", "1:2: object key must be quoted"),
    refuse("n_structure_open_object_open_array.json", "1:2: object key must be quoted"),
    refuse("n_structure_open_object_open_string.json", "1:4: invalid object key"),
    refuse("n_structure_open_object_string_with_apostrophes.json",
           "1:2: object key must be quoted"),
    refuse("n_structure_open_open.json", "1:4: unknown escape"),
    refuse("n_structure_single_eacute.json", "1:1: document root must be object or array"),
    refuse("n_structure_single_star.json", "1:1: document root must be object or array"),
    refuse("n_structure_trailing_#.json", "1:10: expected end of input"),
    refuse("n_structure_uescaped_LF_before_string.json", "1:2: cannot parse unknown value"),
    refuse("n_structure_unclosed_array.json", "1:3: unexpected end of input"),
    refuse("n_structure_unclosed_array_partial_null.json", "1:10: unexpected end of input"),
    refuse("n_structure_unclosed_array_unfinished_false.json", "1:9: unexpected end of input"),
    refuse("n_structure_unclosed_array_unfinished_true.json", "1:10: unexpected end of input"),
    refuse("n_structure_unclosed_object.json", "1:13: expected ,"),
    refuse("n_structure_unicode-identifier.json", "1:1: document root must be object or array"),
    refuse("n_structure_whitespace_U+2060_word_joiner.json", "1:2: cannot parse unknown value"),
    refuse("n_structure_whitespace_formfeed.json", "1:2: cannot parse unknown value"),

    // Left open by JSON, decided by this grammar.
    // Exponent -789 - 3 lies below the table: the factor is 0.
    accept("i_number_double_huge_neg_exp.json", R"([0.0])"),
    // An exponent beyond 32 bits saturates: positive, so the value is infinite.
    accept("i_number_huge_exp.json", R"([Infinity])"),
    accept("i_number_neg_int_huge_exp.json", R"([-Infinity])"),
    accept("i_number_pos_double_huge_exp.json", R"([Infinity])"),
    accept("i_number_real_neg_overflow.json", R"([-Infinity])"),
    accept("i_number_real_pos_overflow.json", R"([Infinity])"),
    accept("i_number_real_underflow.json", R"([0.0])"),
    accept("i_number_too_big_neg_int.json", R"([-1.2312312312312313e+29])"),
    accept("i_number_too_big_pos_int.json", R"([1e+20])"),
    accept("i_number_very_big_negative_int.json", R"([-2.3746237467327678e+47])"),
    // A trail surrogate alone is encoded like any other code point.
    accept("i_object_key_lone_2nd_surrogate.json", "{\"\xed\xbe\xaa\":0}"),
    refuse("i_string_1st_surrogate_but_2nd_missing.json",
           "1:9: unexpected end of input during UTF-16 surrogate pair"),
    refuse("i_string_1st_valid_surrogate_2nd_invalid.json", "1:15: invalid UTF-16 trail surrogate"),
    refuse("i_string_UTF-16LE_with_BOM.json", "1:1: document root must be object or array",
           kNulCut),
    accept("i_string_UTF-8_invalid_sequence.json", "[\"\xe6\x97\xa5\xd1\x88\xfa\"]", kRawBytes),
    accept("i_string_UTF8_surrogate_U+D800.json", "[\"\xed\xa0\x80\"]", kRawBytes),
    refuse("i_string_incomplete_surrogate_and_escape_valid.json",
           "1:9: unexpected end of input during UTF-16 surrogate pair"),
    accept("i_string_incomplete_surrogate_pair.json", "[\"\xed\xb4\x9e\x61\"]"),
    refuse("i_string_incomplete_surrogates_escape_valid.json",
           "1:15: invalid UTF-16 trail surrogate"),
    refuse("i_string_invalid_lonely_surrogate.json",
           "1:9: unexpected end of input during UTF-16 surrogate pair"),
    refuse("i_string_invalid_surrogate.json",
           "1:9: unexpected end of input during UTF-16 surrogate pair"),
    accept("i_string_invalid_utf-8.json", "[\"\xff\"]", kRawBytes),
    refuse("i_string_inverted_surrogates_U+1D11E.json",
           "1:15: unexpected end of input during UTF-16 surrogate pair"),
    accept("i_string_iso_latin_1.json", "[\"\xe9\"]", kRawBytes),
    accept("i_string_lone_second_surrogate.json", "[\"\xed\xbe\xaa\"]"),
    accept("i_string_lone_utf8_continuation_byte.json", "[\"\x81\"]", kRawBytes),
    accept("i_string_not_in_unicode_range.json", "[\"\xf4\xbf\xbf\xbf\"]", kRawBytes),
    accept("i_string_overlong_sequence_2_bytes.json", "[\"\xc0\xaf\"]", kRawBytes),
    accept("i_string_overlong_sequence_6_bytes.json", "[\"\xfc\x83\xbf\xbf\xbf\xbf\"]", kRawBytes),
    accept("i_string_overlong_sequence_6_bytes_null.json", "[\"\xfc\x80\x80\x80\x80\x80\"]",
           kRawBytes),
    accept("i_string_truncated-utf-8.json", "[\"\xe0\xff\"]", kRawBytes),
    refuse("i_string_utf16BE_no_BOM.json", "1:1: no root element", kNulCut),
    refuse("i_string_utf16LE_no_BOM.json", "1:2: unexpected end of input", kNulCut),
    accept("i_structure_500_nested_arrays.json", kNested500.c_str()),
    accept("i_structure_UTF-8_BOM_empty_object.json", "{}"),
};

// test_transform: valid JSON whose reading differs between parsers.
const Row kTransform[] = {
    // Nineteen digits: the mantissa rounds at each step past 2^53, away from 2^63.
    accept("number_-9223372036854775808.json", R"([-9.2233720368547779e+18])"),
    accept("number_-9223372036854775809.json", R"([-9.2233720368547779e+18])"),
    accept("number_1.0.json", R"([1.0])"),
    accept("number_1.000000000000000005.json", R"([1.0])"),
    accept("number_1000000000000000.json", R"([1000000000000000.0])"),
    // Not the nearest double to the text (1e+19): the steps round twice.
    accept("number_10000000000000000999.json", R"([1.0000000000000002e+19])"),
    accept("number_1e-999.json", R"([0.0])"),
    accept("number_1e6.json", R"([1000000.0])"),
    accept("number_9223372036854775807.json", R"([9.2233720368547779e+18])"),
    accept("number_9223372036854775808.json", R"([9.2233720368547779e+18])"),
    // The two-byte key sorts before the three-byte one, whatever the text order.
    accept("object_key_nfc_nfd.json", "{\"\xc3\xa9\":\"NFC\",\"e\xcc\x81\":\"NFD\"}"),
    accept("object_key_nfd_nfc.json", "{\"\xc3\xa9\":\"NFC\",\"e\xcc\x81\":\"NFD\"}"),
    acceptEither("object_same_key_different_values.json", R"({"a":1,"a":2})", R"({"a":2,"a":1})"),
    accept("object_same_key_same_value.json", R"({"a":1,"a":1})"),
    accept("object_same_key_unclear_values.json", R"({"a":0,"a":0})"),
    refuse("string_1_escaped_invalid_codepoint.json",
           "1:9: unexpected end of input during UTF-16 surrogate pair"),
    accept("string_1_invalid_codepoint.json", "[\"\xed\xa0\x80\"]"),
    refuse("string_2_escaped_invalid_codepoints.json", "1:15: invalid UTF-16 trail surrogate"),
    accept("string_2_invalid_codepoints.json", "[\"\xed\xa0\x80\xed\xa0\x80\"]"),
    refuse("string_3_escaped_invalid_codepoints.json", "1:15: invalid UTF-16 trail surrogate"),
    accept("string_3_invalid_codepoints.json", "[\"\xed\xa0\x80\xed\xa0\x80\xed\xa0\x80\"]"),
    accept("string_with_escaped_NULL.json", R"(["A\u0000B"])"),
};

/// A row together with the corpus folder its file lies in.
struct Case {
  // Serves as directory name, as part of the printed case and as the key by which the coverage
  // test sorts rows into folders. It is compared by content there, so any pointer to equal text
  // will do.
  const char* folder;
  // Not owned. It points into kParsing or kTransform, which live as long as the program, so the
  // copies of a Case that the test framework makes stay valid.
  const Row* row;
};

// The test framework finds this function by argument-dependent lookup, so it must stay in the
// namespace of Case and keep this signature. Without it a failing case would be shown as the raw
// bytes of two pointers, which say nothing about the corpus file.
void PrintTo(const Case& c, std::ostream* os) { *os << c.folder << "/" << c.row->file; }

// KELVO_SOURCE_DIR has to be a macro that expands to a string literal, since it is joined to the
// literal behind it at compile time. The result has no slash at its end; callers add one before a
// file name.
std::string corpusDir(const char* folder) {
  return std::string(KELVO_SOURCE_DIR "/tests/data/json-test-suite/") + folder;
}

// Opening the directory is the test, so the answer is false for a missing path, for a regular file
// and for a directory that may not be read. In each of these cases the corpus could not be listed
// either.
bool isDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir) closedir(dir);
  return dir != nullptr;
}

// Gives an empty set when the directory cannot be opened, which looks the same as an empty
// directory. The coverage test therefore asserts isDirectory first; otherwise a missing corpus
// would show up as one failure for each row.
std::set<std::string> filesIn(const std::string& path) {
  std::set<std::string> files;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      // Copied into a string at once, because the entry that readdir returns may be overwritten by
      // the next call on the same directory.
      std::string name = entry->d_name;
      // Only the two self-references are dropped. A hidden file, an editor's backup or a
      // subdirectory counts as a corpus file, and the coverage test then asks for a row for it.
      if (name != "." && name != "..") files.insert(name);
    }
    closedir(dir);
  }
  return files;
}

// The table comes in as a reference to an array, so its length is deduced and rows can be added
// without updating a count. The reference also matters for lifetime: the addresses taken below are
// those of the table's own rows, not of copies.
template <size_t N>
std::vector<Case> casesOf(const char* folder, const Row (&rows)[N]) {
  std::vector<Case> cases;
  for (const Row& row : rows) cases.push_back({folder, &row});
  return cases;
}

// The one list that both the parameterized test and the coverage test are fed from. A further
// table has to be appended here to be run at all, and its folder has to be added to the loop in
// CoversTheCorpus to have its files counted.
std::vector<Case> allCases() {
  std::vector<Case> cases = casesOf("test_parsing", kParsing);
  std::vector<Case> transform = casesOf("test_transform", kTransform);
  cases.insert(cases.end(), transform.begin(), transform.end());
  return cases;
}

/// A test name made of the file name: letters and digits kept, the signs that
/// tell files apart spelled out ("+" and "-" in n_number_2.e+3 and 2.e-3).
std::string rowName(const ::testing::TestParamInfo<Case>& info) {
  std::string file = info.param.row->file;
  // The length check comes first because file.size() - 5 would wrap around for a shorter name. For
  // number_1.0.json, 15 characters long, the comparison starts at 10 and the cut leaves
  // number_1.0, so the dot before the extension never turns into a "Dot".
  if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0)
    file.resize(file.size() - 5);
  // Test names must be unique within the suite, and the prefix keeps equal file names in the two
  // folders apart. The folder is wrapped in a string so that its text is compared and not its
  // address.
  std::string name = std::string(info.param.folder) == "test_transform" ? "transform_" : "";
  // Traced for two names that differ in one sign: n_number_2.e+3 becomes n_number_2DotePlus3, and
  // n_number_2.e-3 becomes n_number_2DoteMinus3. With an underscore for every sign both would be
  // n_number_2_e_3, and the test framework refuses duplicate names.
  for (char c : file) {
    // Parameter names may hold only ASCII letters, digits and underscores. The ranges are written
    // out because isalnum depends on the locale and is undefined for negative char values.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (c == '+') {
      name += "Plus";
    } else if (c == '-') {
      name += "Minus";
    } else if (c == '.') {
      // Matters for names in which the dot is the whole point: n_number_-2..json loses its
      // extension, keeps one dot and becomes n_number_Minus2Dot.
      name += "Dot";
    } else if (c == '#') {
      name += "Hash";
    } else {
      // The underscore itself lands here as well, along with any sign not listed above. Two files
      // that differ only in such signs would get the same name, so a new sign that tells files
      // apart needs its own branch.
      name += '_';
    }
  }
  return name;
}

// Holds no state: all that a case needs is in its parameter, and each case starts a process of its
// own, so cases can run in any order or alone.
class ConformanceTest : public ::testing::TestWithParam<Case> {};

// Each row is judged on the way the process ended, its exit status and both of its streams.
// Checking all of them catches a tool that prints the right line but reports failure, or one that
// refuses a text after having printed part of it.
TEST_P(ConformanceTest, File) {
  const Case& c = GetParam();
  std::string dir = corpusDir(c.folder);
  // Stops here when the corpus is absent. Otherwise each row would go on to compare the tool's
  // complaint about a missing file with its table entry, and the real cause would be hard to see.
  ASSERT_TRUE(isDirectory(dir)) << "no conformance corpus at " << dir;
  std::string path = dir + "/" + c.row->file;
  // A separate process keeps a crash, such as a stack overflow on deeply nested input, inside its
  // own case. The path is passed exactly as built above, because the tool repeats it at the start
  // of its error message and the comparison at the end relies on that.
  test_process::ProcessResult result =
      test_process::runProcess({KELVO_BINARY_DIR "/kelvo-json", path});
  // The guard is needed because RecordProperty takes a string, which must not be built from a null
  // pointer. The reason goes into the report as an attribute of this test and leaves the verdict
  // alone.
  if (c.row->why) RecordProperty("why", c.row->why);
  // Must come before the checks of the exit status: a process ended by a signal did not exit by
  // itself, so comparing its status and streams would only add misleading failures. The message
  // names the input that brought it down.
  ASSERT_EQ(0, result.termSignal) << path;
  if (c.row->dump) {
    EXPECT_EQ(0, result.exitStatus);
    EXPECT_EQ("", result.err);
    // Returns only on a match. If neither order fits, control falls through to the comparison
    // below, whose failure message then shows the first order next to the actual output. Status
    // and error stream have already been checked, so the early return skips nothing.
    if (c.row->dump2 && result.out == std::string(c.row->dump2) + "\n") return;
    // The line feed is added here since the table leaves it out. The comparison covers the whole
    // output, so a missing newline or a second line fails too.
    EXPECT_EQ(std::string(c.row->dump) + "\n", result.out);
  } else {
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_EQ("", result.out);
    // For n_single_space the expected text is the path, a colon, "1:2: no root element" and a line
    // feed. The path is the full one given to the tool, not the bare file name.
    EXPECT_EQ(path + ":" + c.row->error + "\n", result.err);
  }
}

// With rowName as generator a case is called by its file and not by its index, as in
// Corpus/ConformanceTest.File/n_number_2DotePlus3. Filters that select single cases therefore keep
// working when rows are inserted or moved.
INSTANTIATE_TEST_SUITE_P(Corpus, ConformanceTest, ::testing::ValuesIn(allCases()), rowName);

// Every file of the corpus has exactly one row, and every row a file.
TEST(ConformanceTableTest, CoversTheCorpus) {
  // The parameterized test opens only files that have a row, so a corpus file without one would go
  // unnoticed there. This loop compares the two sets in both directions, one folder at a time,
  // because a row counts only for the folder it is filed under.
  for (const char* folder : {"test_parsing", "test_transform"}) {
    std::string dir = corpusDir(folder);
    ASSERT_TRUE(isDirectory(dir)) << "no conformance corpus at " << dir;
    std::set<std::string> files = filesIn(dir);
    // A multiset, so that a file listed twice is counted twice. A plain set would merge the two
    // rows and hide the duplicate from the check below.
    std::multiset<std::string> rows;
    for (const Case& c : allCases())
      if (std::string(c.folder) == folder) rows.insert(c.row->file);
    // Fails for a count of 0, a file nobody wrote a row for, as well as for 2 or more. These are
    // expectations and not assertions, so one run lists all the files that need attention after
    // the corpus changes.
    for (const std::string& file : files)
      EXPECT_EQ(1u, rows.count(file)) << folder << "/" << file << " needs exactly one row";
    // The opposite direction catches a misspelled row or one whose file was removed. A count in a
    // set is 0 or 1, so this check says only whether the file exists; duplicate rows are the
    // business of the loop above.
    for (const std::string& row : rows)
      EXPECT_EQ(1u, files.count(row)) << "row " << row << " has no file in " << folder;
  }
}

}  // namespace
