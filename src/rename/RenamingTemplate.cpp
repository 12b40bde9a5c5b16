/*
 * Parses name and extension templates into entities (literal text, zero-padded serial numbers like
 * "<##:5>", references such as "<@1>" to captured groups or "<@.>" to the old extension, and "$"
 * variables for times and the folder), then builds a new name by walking them. CRenamingTemplate
 * holds a name template, an extension template and a wildcard reference pattern. Configure sets
 * all three, and GenerateName is then called once per old name, matching the reference first
 * whenever groups may be read. Serial counters live inside the entities and advance on every
 * Generate, so the call order, Reset and SetSerialOffset decide the numbers. Each template's
 * context holds a clock and a start time taken at construction, Reset and SetClock.
 */
#include "rename/RenamingTemplate.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "rename/TimeFormat.h"
#include "rename/Utf8Text.h"

namespace kv {

namespace {

constexpr char kSerialChar = '#';

// Whole seconds since the epoch; any fraction is dropped.
int64_t Seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Parses a non-empty run of decimal digits no larger than INT32_MAX.
bool ParseNumber(std::string_view digits, int32_t* value) {
    // Overflow is checked after each digit, so "2147483647" passes and "2147483648" fails. Signs
    // and blanks are rejected.
    if (digits.empty()) return false;
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

// The case modifier after ":" in a reference token, in any letter case.
bool ParseCaseMode(std::string_view modifier, CRenamingTemplate::CaseMode* mode) {
    // Lowercased first, so ":UpperCase" works. An empty modifier ("<@1:>") leaves the text as is.
    const std::string lower = CUtf8Text::ToLower(modifier);
    if (lower.empty()) {
        *mode = CRenamingTemplate::AS_IS;
    } else if (lower == "lowercase") {
        *mode = CRenamingTemplate::LOWER;
    } else if (lower == "uppercase") {
        *mode = CRenamingTemplate::UPPER;
    } else {
        return false;
    }
    return true;
}

std::string ConvertCase(std::string_view text, CRenamingTemplate::CaseMode mode) {
    switch (mode) {
        case CRenamingTemplate::LOWER:
            return CUtf8Text::ToLower(text);
        case CRenamingTemplate::UPPER:
            return CUtf8Text::ToUpper(text);
        case CRenamingTemplate::AS_IS:
            break;
    }
    return std::string(text);
}

// A variable of the templates: its name, the format used without one, and
// whether it takes a format after ":" (the others ignore what follows).
struct Variable {
    const char* name;
    const char* defaultFormat;
    bool takesFormat;
    int itemNeed;  // the item fact it reads, 0 for none
};
// Looked up by lowercase name. A variable with takesFormat false ignores any format given, so
// "$month:%B" still formats with "%m". itemNeed bits are ORed together by ItemNeeds.
constexpr Variable kVariables[] = {
    {"date", "%Y%m%d", true, 0},
    {"time", "%H%M%S", true, 0},
    {"year", "%Y", false, 0},
    {"month", "%m", false, 0},
    {"day", "%d", false, 0},
    {"hour", "%H", false, 0},
    {"minute", "%M", false, 0},
    {"second", "%S", false, 0},
    {"starttime", "%H%M%S", true, 0},
    {"modified", "%Y%m%d", true, CRenamingTemplate::NEEDS_MODIFIED},
    // Photos without a date taken need their modification time too.
    {"taken", "%Y%m%d", true, CRenamingTemplate::NEEDS_TAKEN | CRenamingTemplate::NEEDS_MODIFIED},
    {"folder", "", false, CRenamingTemplate::NEEDS_FOLDER},
};

const Variable* FindVariable(std::string_view name) {
    for (const Variable& v : kVariables) {
        if (name == v.name) return &v;
    }
    return nullptr;
}

}  // namespace

// ---- entities ----

std::unique_ptr<CRenamingTemplate::CEntity> CRenamingTemplate::CTextEntity::Clone() const {
    return std::make_unique<CTextEntity>(*this);
}

std::unique_ptr<CRenamingTemplate::CEntity> CRenamingTemplate::CSerialNumberEntity::Clone() const {
    return std::make_unique<CSerialNumberEntity>(*this);
}

std::unique_ptr<CRenamingTemplate::CEntity> CRenamingTemplate::CReferenceEntity::Clone() const {
    return std::make_unique<CReferenceEntity>(*this);
}

std::unique_ptr<CRenamingTemplate::CEntity> CRenamingTemplate::CVariableEntity::Clone() const {
    return std::make_unique<CVariableEntity>(*this);
}

CRenamingTemplate::CTemplateContext::CTemplateContext()
    : clock([] { return std::chrono::system_clock::now(); }), start_time(Seconds(clock())) {}

// ---- CTemplate ----

CRenamingTemplate::CTemplate::CTemplate(bool allowEmpty) : allow_empty_(allowEmpty) {}

// Each entity is cloned, so a copy's serial counters advance apart from the original's.
CRenamingTemplate::CTemplate::CTemplate(const CTemplate& other)
    : text_(other.text_),
      has_references_(other.has_references_),
      allow_empty_(other.allow_empty_),
      valid_(other.valid_),
      context_(other.context_) {
    entities_.reserve(other.entities_.size());
    for (const auto& entity : other.entities_) entities_.push_back(entity->Clone());
}

// Builds a full copy first and only then moves it into this object.
CRenamingTemplate::CTemplate& CRenamingTemplate::CTemplate::operator=(const CTemplate& other) {
    if (this != &other) {
        CTemplate copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CRenamingTemplate::CTemplate::~CTemplate() = default;

// State is cleared first, so a parse that fails midway leaves valid_ false with partial entities,
// and Generate refuses it.
bool CRenamingTemplate::CTemplate::SetTemplate(std::string_view text) {
    text_ = text;
    has_references_ = false;
    entities_.clear();
    valid_ = false;

    // Empty text is valid only when allow_empty_ is set. Configure passes "" for switched-off
    // templates.
    if (text.empty()) return valid_ = allow_empty_;
    size_t at = 0;
    for (;;) {
        // Text between tokens becomes a literal entity. "Trip <#:10> end" gives text "Trip ", a
        // serial starting at 10 of width 1, then text " end".
        const size_t open = text.find('<', at);
        const std::string_view literal =
            text.substr(at, open == std::string_view::npos ? text.npos : open - at);
        if (!literal.empty()) {
            entities_.push_back(std::make_unique<CTextEntity>(std::string(literal)));
        }
        if (open == std::string_view::npos) break;
        // "<" and ">" are ASCII and never part of a multi-byte sequence.
        const size_t close = text.find('>', open + 1);
        // An unclosed "<" or an empty "<>" invalidates the whole template. A ">" outside any token
        // stays literal text.
        if (close == std::string_view::npos || close == open + 1) return false;
        if (!ParseToken(text.substr(open + 1, close - open - 1))) return false;
        at = close + 1;
    }
    return valid_ = true;
}

bool CRenamingTemplate::CTemplate::ParseToken(std::string_view token) {
    // token is never empty here, because "<>" was rejected before the call.
    const char first = token.front();
    if (first == kSerialChar) {
        // The count of leading '#' is the minimum width: "###" gives width 3 and start 1, so the
        // first number is "001".
        const size_t width = token.find_first_not_of(kSerialChar);
        int32_t start = 1;
        if (width != std::string_view::npos) {
            if (token[width] != ':') return false;
            const std::string_view value = token.substr(width + 1);
            // "<#:>" keeps the start 1, while anything but digits after the colon rejects the
            // token.
            if (!value.empty() && !ParseNumber(value, &start)) return false;
        }
        const size_t digits = width == std::string_view::npos ? token.size() : width;
        if (digits > INT32_MAX) return false;
        entities_.push_back(
            std::make_unique<CSerialNumberEntity>(start, static_cast<int32_t>(digits)));
        return true;
    }
    if (first == '@') {
        std::string_view rest = token.substr(1);
        int32_t group;
        // "<@.>" reads the old extension. It does not set has_references_, so it alone needs no
        // reference match.
        if (!rest.empty() && rest.front() == '.') {
            group = CReferenceEntity::kOldExtension;
            rest.remove_prefix(1);
        } else {
            const size_t end = std::min(rest.find_first_not_of("0123456789"), rest.size());
            int32_t n;
            // Groups are 1-based in text and 0-based once stored: "<@2>" becomes group 1, and
            // "<@0>" or "<@>" is rejected.
            if (!ParseNumber(rest.substr(0, end), &n) || n < 1) return false;
            group = n - 1;
            rest.remove_prefix(end);
        }
        CaseMode mode = AS_IS;
        // After the group only ":", ":lowercase" or ":uppercase" may follow, in any letter case,
        // such as "<@1:UPPERCASE>".
        if (!rest.empty() && (rest.front() != ':' || !ParseCaseMode(rest.substr(1), &mode))) {
            return false;
        }
        entities_.push_back(std::make_unique<CReferenceEntity>(group, mode));
        if (group != CReferenceEntity::kOldExtension) has_references_ = true;
        return true;
    }
    if (first == '$') {
        const std::string_view rest = token.substr(1);
        const size_t colon = rest.find(':');
        const std::string_view name = rest.substr(0, colon);
        if (name.empty()) return false;
        // Names are stored lowercase ("$Date" becomes "date"). The format is split at the first
        // colon only, so "$time:%H:%M" keeps the format "%H:%M".
        std::string lower = CUtf8Text::ToLower(name);
        // A misspelt variable would name every item wrongly or not at all.
        if (FindVariable(lower) == nullptr) return false;
        const std::string_view format =
            colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        entities_.push_back(
            std::make_unique<CVariableEntity>(std::move(lower), std::string(format)));
        return true;
    }
    return false;
}

bool CRenamingTemplate::CTemplate::Generate(const CGroupReferencer* referencer,
                                            std::string_view oldExtension, const CItemFacts* item,
                                            std::string* out) {
    // out is cleared even when generation fails.
    out->clear();
    // A template that did not parse holds only part of what the user wrote.
    if (!valid_) return false;
    for (const auto& entity : entities_) {
        switch (entity->GetType()) {
            case TEXT:
                out->append(static_cast<const CTextEntity&>(*entity).text);
                break;
            case SERIAL: {
                auto& serial = static_cast<CSerialNumberEntity&>(*entity);
                // The counter moves on after each use, so every Generate takes the next number.
                // Padding never truncates: 7 at width 3 gives "007", but 1234 gives "1234".
                const std::string number = std::to_string(serial.current);
                ++serial.current;
                if (number.size() < static_cast<size_t>(serial.width)) {
                    out->append(static_cast<size_t>(serial.width) - number.size(), '0');
                }
                out->append(number);
                break;
            }
            case REFERENCE: {
                const auto& reference = static_cast<const CReferenceEntity&>(*entity);
                if (reference.group == CReferenceEntity::kOldExtension) {
                    out->append(ConvertCase(oldExtension, reference.case_mode));
                    break;
                }
                // Without a referencer a group reference fails the whole name. A group that was
                // not captured, such as "<@3>" when two were, appends nothing.
                if (referencer == nullptr) return false;
                std::string group;
                if (referencer->GetGroup(reference.group, &group)) {
                    out->append(ConvertCase(group, reference.case_mode));
                }
                break;
            }
            case VARIABLE: {
                std::string value;
                // Fails when the variable needs item facts and item is null.
                if (!Evaluate(static_cast<const CVariableEntity&>(*entity), item, &value))
                    return false;
                out->append(value);
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

bool CRenamingTemplate::CTemplate::Evaluate(const CVariableEntity& variable, const CItemFacts* item,
                                            std::string* out) const {
    const Variable* v = FindVariable(variable.name);
    if (v == nullptr) return false;
    if (v->itemNeed != 0 && item == nullptr) return false;
    // The token's format is used only by variables that take one, and only when it is not empty.
    // Otherwise the table default applies.
    const std::string_view format = v->takesFormat && !variable.format.empty()
                                        ? std::string_view(variable.format)
                                        : std::string_view(v->defaultFormat);
    // folder ignores the format. taken falls back to the modified time when the photo has no date
    // taken, which is why it also needs that fact. The plain time variables read Now() on every
    // call, but starttime stays fixed until Reset or SetClock.
    if (variable.name == "folder") {
        *out = item->folder;
    } else if (variable.name == "taken" && item->has_taken) {
        *out = CTimeFormat::Format(format, item->taken);
    } else if (variable.name == "taken" || variable.name == "modified") {
        *out = CTimeFormat::Format(format, item->modified);
    } else if (variable.name == "starttime") {
        *out = CTimeFormat::Format(format, static_cast<std::time_t>(context_.start_time));
    } else {
        *out = CTimeFormat::Format(format, std::chrono::system_clock::to_time_t(context_.Now()));
    }
    return true;
}

// ORs the needs of every variable entity, so the caller gathers only the item facts some variable
// reads.
int CRenamingTemplate::CTemplate::ItemNeeds() const {
    int needs = 0;
    for (const auto& entity : entities_) {
        if (entity->GetType() != VARIABLE) continue;
        if (const Variable* v = FindVariable(static_cast<const CVariableEntity&>(*entity).name))
            needs |= v->itemNeed;
    }
    return needs;
}

void CRenamingTemplate::CTemplate::Reset() {
    for (const auto& entity : entities_) entity->Reset();
    // A new start time is taken, so starttime follows each Reset.
    context_.start_time = Seconds(context_.Now());
}

void CRenamingTemplate::CTemplate::SetSerialOffset(int n) {
    // A negative offset counts as 0. Start 5 with n 3 makes the next number 8, and the int64 sum
    // cannot overflow.
    if (n < 0) n = 0;
    for (const auto& entity : entities_) {
        if (entity->GetType() != SERIAL) continue;
        auto& serial = static_cast<CSerialNumberEntity&>(*entity);
        serial.current = int64_t{serial.start} + n;
    }
}

// Only the first serial entity is consulted: start 5 with current 8 gives 3 used. The count is
// capped at INT_MAX.
int CRenamingTemplate::CTemplate::GetSerialUsed() const {
    for (const auto& entity : entities_) {
        if (entity->GetType() != SERIAL) continue;
        const auto& serial = static_cast<const CSerialNumberEntity&>(*entity);
        const int64_t used = serial.current - serial.start;
        return used > INT_MAX ? INT_MAX : static_cast<int>(used);
    }
    return 0;
}

// The start time is retaken from the new clock, so starttime and the other time variables read the
// same clock.
void CRenamingTemplate::CTemplate::SetClock(Clock clock) {
    context_.clock = std::move(clock);
    context_.start_time = Seconds(context_.Now());
}

// ---- CRenamingTemplate ----

CRenamingTemplate::CRenamingTemplate() = default;

CRenamingTemplate::~CRenamingTemplate() = default;

bool CRenamingTemplate::Configure(bool changeName, bool changeExtension, bool useReference,
                                  bool skipUnmatched, std::string_view nameTemplate,
                                  std::string_view extensionTemplate, std::string_view reference) {
    change_name_ = changeName;
    change_extension_ = changeExtension;
    use_reference_ = useReference;
    skip_unmatched_ = skipUnmatched;

    // What is switched off is emptied, so that no earlier configuration
    // lingers; switched off, the reference matches no non-empty name.
    const bool nameOk = name_template_.SetTemplate(changeName ? nameTemplate : "");
    const bool extensionOk =
        extension_template_.SetTemplate(changeExtension ? extensionTemplate : "");
    const bool referenceOk = reference_.SetPattern(useReference ? reference : "");
    // Only enabled parts can fail Configure, so an empty template given for a switched-off part
    // never counts against it.
    return (!changeName || nameOk) && (!changeExtension || extensionOk) &&
           (!useReference || referenceOk);
}

CRenamingTemplate::NameOutcome CRenamingTemplate::GenerateName(std::string_view oldName,
                                                               std::string* newName) {
    newName->clear();
    // Matching runs when an enabled template reads groups or the reference is switched on, so
    // skip_unmatched_ can drop names even when no group is used.
    const bool matching = (change_name_ && name_template_.HasReferences()) ||
                          (change_extension_ && extension_template_.HasReferences()) ||
                          use_reference_;
    const CGroupReferencer* referencer = nullptr;
    if (matching) {
        // A failed match drops the name only with skip_unmatched_. Otherwise its references simply
        // produce empty text.
        if (!reference_.Match(oldName, false) && skip_unmatched_) return NO_NAME;
        // After a failed match the reference simply has no groups.
        referencer = &reference_;
    }

    const CItemFacts* item = has_item_ ? &item_ : nullptr;
    // Splits at the last dot: "a.tar.gz" gives base "a.tar" and extension "gz". A name with no dot
    // is all base, and ".profile" gives an empty base with extension "profile".
    const size_t dot = oldName.rfind('.');
    const std::string_view oldBase = oldName.substr(0, dot);
    const std::string_view oldExtension =
        dot == std::string_view::npos ? std::string_view() : oldName.substr(dot + 1);

    std::string base;
    if (change_name_) {
        if (!name_template_.Generate(referencer, oldExtension, item, &base)) return NO_NAME;
    } else {
        base = oldBase;
    }
    std::string extension;
    if (change_extension_) {
        if (!extension_template_.Generate(referencer, oldExtension, item, &extension))
            return NO_NAME;
    } else {
        extension = oldExtension;
    }

    // An empty extension drops the dot, giving "a" rather than "a.". An empty base as well yields
    // no name.
    if (extension.empty()) {
        if (base.empty()) return NO_NAME;
        *newName = std::move(base);
        return NEW_NAME;
    }
    *newName = base + "." + extension;
    // An old name without base (".profile") may keep having none; a base that
    // the name template left empty would turn a visible file into a hidden one.
    return change_name_ && base.empty() ? EMPTY_BASE : NEW_NAME;
}

void CRenamingTemplate::Reset() {
    // Clears the groups so a previous match cannot feed the next item.
    reference_.ClearGroups();
    name_template_.Reset();
    extension_template_.Reset();
}

void CRenamingTemplate::SetSerialOffset(int n) {
    // The offset applies only to the name template's serials. Extension serials are unaffected.
    name_template_.SetSerialOffset(n);
}

int CRenamingTemplate::GetSerialUsed() const {
    return name_template_.GetSerialUsed();
}

bool CRenamingTemplate::IsValidTemplate(std::string_view text, bool allowEmpty) {
    // Parses into a scratch template, leaving the configured ones untouched.
    CTemplate scratch(allowEmpty);
    return scratch.SetTemplate(text);
}

bool CRenamingTemplate::IsValidReference(std::string_view text) {
    CWildcardGroupPattern scratch;
    return scratch.SetPattern(text);
}

int CRenamingTemplate::ItemNeeds() const {
    // Switched-off templates add no needs.
    return (change_name_ ? name_template_.ItemNeeds() : 0) |
           (change_extension_ ? extension_template_.ItemNeeds() : 0);
}

void CRenamingTemplate::SetClock(Clock now) {
    // Both templates get the same clock: a copy to the name template, then the moved original to
    // the extension template.
    name_template_.SetClock(now);
    extension_template_.SetClock(std::move(now));
}

}  // namespace kv
