#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Large JSON texts (the data document, its records) checked and taken apart
// without building them in memory.
namespace rawjson {

struct RawMember {
  std::string key;        // decoded
  std::string_view value; // exact text of the value
};
// Validates `text` as one JSON object and lists its members with their values
// as written, without building the whole document in memory.
std::string rawMembers(std::string_view text, std::vector<RawMember>& out);
// The same for a JSON array: each element's exact text, in order.
std::string rawElements(std::string_view text, std::vector<std::string_view>& out);

}  // namespace rawjson
