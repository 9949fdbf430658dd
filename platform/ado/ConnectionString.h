#pragma once
// Connection strings in the platform's form: "Key=Value" pairs separated by
// ";", keys without regard to letter case, values optionally quoted with " or '
// (a doubled quote inside stands for one). Examples:
//   "Provider=SQLite;Data Source=shop.db"
//   "Provider=PostgreSQL;Host=db1;Port=5432;Database=shop;User ID=clerk;Password=..."

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ADODB {

class ConnectionString {
 public:
  ConnectionString() = default;
  // Parses `text`; raises 3001 for a pair without "=" or an unterminated quote.
  explicit ConnectionString(std::u16string_view text);

  // The value of `key`, letter case and blanks around it ignored. Synonyms
  // answer for each other: "User ID" / "UID" / "User", "Password" / "PWD",
  // "Database" / "Initial Catalog", "Host" / "Server".
  std::optional<std::u16string> Get(std::u16string_view key) const;
  std::u16string GetOr(std::u16string_view key, std::u16string_view fallback) const;
  // Sets or replaces `key`.
  void Set(std::u16string_view key, std::u16string value);
  bool Has(std::u16string_view key) const { return Get(key).has_value(); }

  // The pairs in their order, as given.
  const std::vector<std::pair<std::u16string, std::u16string>>& Pairs() const { return pairs_; }

  // The string again, values quoted where they need it.
  std::u16string ToString() const;
  // The same with every secret (Password, PWD) replaced by "****": the only
  // form of a connection string that may appear in a message or a log.
  std::u16string Masked() const;

 private:
  std::vector<std::pair<std::u16string, std::u16string>> pairs_;
  // The pair of each key, by the key's canonical spelling.
  std::unordered_map<std::u16string, size_t> index_;
};

// True for a key that holds a secret (Password, PWD).
bool IsSecretKey(std::u16string_view key);

// The masked form of a connection string, for text that may not parse (then
// everything after a password key is cut off).
std::u16string MaskConnectionString(std::u16string_view text);

}  // namespace ADODB
