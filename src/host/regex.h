#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/export.h"

// Regular expressions over UTF-8 text, through PCRE2 with Unicode properties: \d, \s and case
// folding are Unicode-aware; \w, \W, \b and \B mean what they mean in Python's re (word
// characters are letters, digits and numbers of every script and the underscore, not combining
// marks or other connector punctuation), whichever PCRE2 is installed. Look-ahead and
// look-behind work. Offsets are in bytes.
namespace host {

class NV_EXPORT Match {
  public:
    // Whether the group took part in the match (group 0 always does).
    bool matched(std::size_t group) const;
    // The text of a group; empty when it did not take part.
    std::string group(std::size_t group = 0) const;
    std::optional<std::string> group_if(std::size_t group) const;
    std::size_t start(std::size_t group = 0) const;
    std::size_t end(std::size_t group = 0) const;
    // The number of capturing groups of the pattern.
    std::size_t group_count() const { return offsets_.size() / 2 - 1; }

  private:
    friend class Regex;
    static constexpr std::size_t unset = static_cast<std::size_t>(-1);
    std::shared_ptr<const std::string> subject_;
    std::vector<std::size_t> offsets_;  // start, end per group; unset when not taking part
};

class NV_EXPORT Regex {
  public:
    enum Flags { None = 0, IgnoreCase = 1 };

    // Compiles the pattern; a ValueError with PCRE2's message and offset when it does not compile.
    explicit Regex(std::string_view pattern, int flags = None);

    // Anywhere in the text, from byte offset pos.
    std::optional<Match> search(std::string_view text, std::size_t pos = 0) const;
    // From the first character only.
    std::optional<Match> match(std::string_view text) const;
    // The whole text.
    std::optional<Match> fullmatch(std::string_view text) const;
    // Every non-overlapping match, left to right; an empty match never repeats at one position.
    std::vector<Match> finditer(std::string_view text) const;
    // The texts of finditer: the whole match when the pattern has no group, else group 1.
    std::vector<std::string> findall(std::string_view text) const;
    // Each match (the first `count`, or all when count is 0) replaced by the callback's text.
    std::string sub(std::string_view text, const std::function<std::string(const Match&)>& with,
                    std::size_t count = 0) const;
    // Replacement text with \1..\9 and \g<n> standing for groups, \\ for a backslash.
    std::string sub(std::string_view text, std::string_view replacement,
                    std::size_t count = 0) const;

    const std::string& pattern() const { return pattern_; }

  private:
    std::optional<Match> run(std::shared_ptr<const std::string> subject, std::size_t pos,
                             unsigned options) const;
    std::string pattern_;
    std::shared_ptr<void> code_;
};

}  // namespace host
