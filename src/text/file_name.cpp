/*
 * Splits a file name by byte position and lowers ASCII letters without consulting the locale.
 */
#include "text/file_name.hpp"

namespace kelvra::text {

NameParts split_extension(std::string_view name) {
  const std::size_t first_non_dot = name.find_first_not_of('.');
  if (first_non_dot == std::string_view::npos) return {std::string(name), ""};
  const std::size_t dot = name.rfind('.');
  // Here the last dot is a leading one, as in "..pdf"; "a.tar.gz" passes and splits into "a.tar"
  // and ".gz".
  if (dot == std::string_view::npos || dot < first_non_dot) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace kelvra::text
