/*
 * Writes and reads element paths in their token form. Identities are written as a role and four
 * 16-digit FNV-1a digests, in two equal ways: token() on a built ElementIdentity, and appendToken
 * straight into a buffer. ElementPath::parse takes the last token as the identity. It then feeds
 * every earlier token to PathReader, which enforces the order pid, windowId, any children, then at
 * most one instance. Any token out of place refuses the whole path. child() and identified()
 * return altered copies, so a path value is never changed where it is shared.
 */
#include "DorvexCore/ElementPath.h"

#include <charconv>

namespace dorvex {
namespace {

constexpr std::string_view identityPrefix = "identity:";
constexpr std::string_view pidPrefix = "pid:";
constexpr std::string_view windowIdPrefix = "windowId:";
constexpr std::string_view childPrefix = "child:";
constexpr std::string_view instancePrefix = "instance:";
// This is the largest int32_t, so any pid that is accepted fits the 32-bit pids used elsewhere.
constexpr int64_t largestPid = 2147483647;

std::string digestOf(const std::optional<std::string>& value) {
    // An absent value digests like an empty string, so an absent title and an empty one give the
    // same identity.
    return ElementIdentity::digest(value ? std::string_view(*value) : std::string_view());
}

bool isLowerHexDigest(std::string_view piece) {
    // Only lowercase is accepted, matching what writeDigest produces. Identities compare as
    // strings, so an uppercase digest could never match.
    if (piece.size() != 16) return false;
    for (char c : piece) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// For example, "a::b" gives ["a", "", "b"], and a trailing separator gives an empty last piece.
// The empty pieces are kept so that an empty role still counts as one of the five identity pieces.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// What has been read of a path so far; each token is accepted only in its place.
struct PathReader {
    ElementPath path;

    bool accept(std::string_view token) {
        // The instance is the last token before the identity: nothing may follow it.
        if (path.instance) return false;
        if (token.starts_with(instancePrefix)) return acceptInstance(token);
        if (token.starts_with(pidPrefix)) return acceptPid(token);
        if (token.starts_with(windowIdPrefix)) return acceptWindowId(token);
        if (token.starts_with(childPrefix)) return acceptChild(token);
        return false;
    }

    bool acceptPid(std::string_view token) {
        // A pid is refused once a windowId or a child has been read, so it can only come first,
        // and only once.
        if (path.pid || path.windowId || !path.children.empty()) return false;
        std::optional<int64_t> value = ElementPath::number(pidPrefix, token);
        if (!value || *value < 1 || *value > largestPid) return false;
        path.pid = value;
        return true;
    }

    bool acceptWindowId(std::string_view token) {
        // A windowId must come before any child. It has no upper bound beyond what number() can
        // parse.
        if (path.windowId || !path.children.empty()) return false;
        std::optional<int64_t> value = ElementPath::number(windowIdPrefix, token);
        if (!value || *value < 1) return false;
        path.windowId = value;
        return true;
    }

    bool acceptInstance(std::string_view token) {
        // A second instance never gets here, because accept() refuses any token once an instance
        // is set.
        std::string_view digest = token.substr(instancePrefix.size());
        if (!isLowerHexDigest(digest)) return false;
        path.instance = std::string(digest);
        return true;
    }

    bool acceptChild(std::string_view token) {
        // Any non-negative index is taken here. Whether it exists is only known when resolve()
        // walks the tree.
        std::optional<int64_t> value = ElementPath::number(childPrefix, token);
        if (!value) return false;
        path.children.push_back(*value);
        return true;
    }
};

} // namespace

ElementIdentity::ElementIdentity(const std::optional<std::string>& role,
                                 const std::optional<std::string>& title,
                                 const std::optional<std::string>& identifier,
                                 const std::optional<std::string>& subrole,
                                 const std::optional<std::string>& description)
    : role(role.value_or("")), titleDigest(digestOf(title)), identifierDigest(digestOf(identifier)),
      subroleDigest(digestOf(subrole)), descriptionDigest(digestOf(description)) {}

namespace {

constexpr size_t digestLength = 16;

// The digest's 16 lowercase hexadecimal digits, written at `at`.
void writeDigest(std::string_view value, char* at) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : value) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ULL; // unsigned arithmetic wraps modulo 2^64
    }
    static constexpr char hex[] = "0123456789abcdef";
    // The digits are written from the last position back to the first, taking the low nibble each
    // time, so the most significant nibble lands first. The loop runs i = 15 down to 0.
    for (size_t i = digestLength; i-- > 0;) {
        at[i] = hex[hash & 0xF];
        hash >>= 4;
    }
}

void appendDigest(std::string& out, const std::optional<std::string>& value) {
    out += ':';
    const size_t at = out.size();
    // The string is grown by 16 and the digest written in place, so no temporary string is built
    // for each attribute of each node.
    out.resize(at + digestLength);
    writeDigest(value ? std::string_view(*value) : std::string_view(), out.data() + at);
}

} // namespace

std::string ElementIdentity::digest(std::string_view value) {
    std::string text(digestLength, '0');
    writeDigest(value, text.data());
    return text;
}

void ElementIdentity::appendToken(std::string& out, const std::optional<std::string>& role,
                                  const std::optional<std::string>& title,
                                  const std::optional<std::string>& identifier,
                                  const std::optional<std::string>& subrole,
                                  const std::optional<std::string>& description) {
    out += identityPrefix;
    // This must produce the same text as token(). Here an absent role adds nothing, and the
    // constructor maps an absent role to "".
    if (role) out += *role;
    appendDigest(out, title);
    appendDigest(out, identifier);
    appendDigest(out, subrole);
    appendDigest(out, description);
}

std::string ElementIdentity::token() const {
    return std::string(identityPrefix) + role + ':' + titleDigest + ':' + identifierDigest + ':' +
           subroleDigest + ':' + descriptionDigest;
}

std::optional<ElementIdentity> ElementIdentity::parse(std::string_view token) {
    if (!token.starts_with(identityPrefix)) return std::nullopt;
    std::vector<std::string_view> pieces =
        splitKeepingEmpty(token.substr(identityPrefix.size()), ':');
    // A role that contains ':' splits into more than five pieces, so its token is refused.
    if (pieces.size() != 5) return std::nullopt;
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (!isLowerHexDigest(pieces[i])) return std::nullopt;
    }
    ElementIdentity identity;
    identity.role = std::string(pieces[0]);
    identity.titleDigest = std::string(pieces[1]);
    identity.identifierDigest = std::string(pieces[2]);
    identity.subroleDigest = std::string(pieces[3]);
    identity.descriptionDigest = std::string(pieces[4]);
    return identity;
}

ElementPath ElementPath::child(int64_t index) const {
    ElementPath copy = *this;
    copy.children.push_back(index);
    // The identity and instance described the parent, so they are cleared. A child path cannot
    // resolve until identified() is called.
    copy.identity.reset();
    copy.instance.reset();
    return copy;
}

ElementPath ElementPath::identified(ElementIdentity newIdentity) const {
    ElementPath copy = *this;
    // The pid, windowId, children and any instance are all kept. Only the fingerprint is replaced.
    copy.identity = std::move(newIdentity);
    return copy;
}

std::string ElementPath::instanceToken(std::string_view digest) {
    return std::string(instancePrefix) + std::string(digest);
}

std::string ElementPath::instanceDigest(std::string_view platformName) {
    return ElementIdentity::digest(platformName);
}

std::vector<std::string> ElementPath::tokens() const {
    std::vector<std::string> list;
    // The extra four slots cover the pid, windowId, instance and identity tokens.
    list.reserve(children.size() + 4);
    if (pid) list.push_back(std::string(pidPrefix) + std::to_string(*pid));
    if (windowId) list.push_back(std::string(windowIdPrefix) + std::to_string(*windowId));
    for (int64_t index : children)
        list.push_back(childToken(index));
    if (instance) list.push_back(instanceToken(*instance));
    if (identity) list.push_back(identity->token());
    return list;
}

std::string ElementPath::childToken(int64_t index) {
    return std::string(childPrefix) + std::to_string(index);
}

namespace {

void appendQuotedToken(std::string& out, std::string_view prefix, int64_t number) {
    if (!out.empty()) out += ',';
    out += '"';
    out += prefix;
    char digits[24];
    // The buffer is 24 bytes and any int64_t needs at most 20 characters, so to_chars always fits.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
    out += '"';
}

} // namespace

void ElementPath::appendPositionTokens(std::string& out) const {
    if (pid) appendQuotedToken(out, pidPrefix, *pid);
    if (windowId) appendQuotedToken(out, windowIdPrefix, *windowId);
    for (int64_t index : children)
        appendQuotedToken(out, childPrefix, index);
}

void ElementPath::appendChildToken(std::string& out, int64_t index) {
    appendQuotedToken(out, childPrefix, index);
}

std::optional<int64_t> ElementPath::number(std::string_view prefix, std::string_view token) {
    if (!token.starts_with(prefix)) return std::nullopt;
    std::string_view digits = token.substr(prefix.size());
    if (digits.empty()) return std::nullopt;
    // The digit check runs before from_chars, which on its own would take a leading '-'. Because
    // of it, "child:-1" and "child:+1" give nothing, and "child:007" gives 7.
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for int64_t makes from_chars report an error, so it gives nothing instead
    // of a wrapped value.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<ElementPath> ElementPath::parse(const std::vector<std::string>& tokens) {
    if (tokens.empty()) return std::nullopt;
    // The identity is always the last token, and it is parsed before anything else. A list holding
    // only an identity token is a valid path with no position.
    std::optional<ElementIdentity> identity = ElementIdentity::parse(tokens.back());
    if (!identity) return std::nullopt;
    PathReader reader;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!reader.accept(tokens[i])) return std::nullopt;
    }
    reader.path.identity = std::move(identity);
    return std::move(reader.path);
}

} // namespace dorvex
