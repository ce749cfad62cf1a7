#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Request bodies of the backup routes. Decoding failures come back as text
// (the parser's message), never as exceptions.
namespace backup {

// Empty on success.
std::string decodeJSON(std::string_view text, nlohmann::json& out);

struct RawMember {
  std::string key;        // decoded
  std::string_view value; // exact text of the value
};
// Validates `text` as one JSON object and lists its members with their values
// as written, without building the whole document in memory.
std::string rawMembers(std::string_view text, std::vector<RawMember>& out);

}  // namespace backup
