#ifndef WIDGETS_PATHTEXT_H
#define WIDGETS_PATHTEXT_H

#include <cstddef>
#include <string>

// Path text typed into the file selection widget, turned into absolute
// paths without the toolkit, so the rules can be tested on their own.
namespace pathtext {

// Longest text a variable may expand to.
const size_t kMaxExpanded = 1000;

// "$NAME/rest" with NAME's value in place of "$NAME". The text is kept
// as typed when NAME is unset or the result would pass kMaxExpanded.
std::string expand_variable(const std::string& text);

// Whether already expanded text stands on its own ("/..." or "~...").
bool is_absolute(const std::string& text);

// An absolute path for path: "~" and "~user" replaced by the home
// directory, a relative path put under base (absolute), and ".", ".."
// and repeated "/" folded away. A trailing "/" is kept. Empty when a
// "~user" names nobody.
std::string qualify(const std::string& path, const std::string& base);

// qualify(expand_variable(text), base): what text names when typed in
// directory base.
std::string resolve(const std::string& text, const std::string& base);

// path with exactly one trailing "/".
std::string as_directory(const std::string& path);

// Everything up to and with the last "/", and what follows it.
std::string directory_part(const std::string& path);
std::string last_component(const std::string& path);

// Whether a file-name component is a pattern rather than a name.
bool has_pattern(const std::string& component);

}  // namespace pathtext

#endif
