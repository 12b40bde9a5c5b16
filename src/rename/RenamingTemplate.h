#pragma once
// CRenamingTemplate is the rename engine of a RENAME job: it turns one old name
// (a file name with its extension, or a folder name) into a new name from a
// name template and an extension template, optionally matching the old name
// against a reference template (CWildcardGroupPattern) whose groups the
// templates insert.
//
// Template text: anything outside angle brackets is copied as it stands; each
// bracketed token is replaced per item:
//   <#>, <###>, <##:7>  serial number; the count of "#" is the least number of
//                       digits (zero-padded, never cut), the value after ":" the
//                       start (default 1, at most 2147483647)
//   <@1>, <@2:Upper>    group N of the reference match, optionally converted to
//                       lower or upper case ("Lowercase", "Uppercase", any case)
//   <@.>, <@.:Lower>    the old extension without its dot; needs no reference
//   <$date>, <$time:%H-%M>, <$year> ... <$second>, <$starttime>
//                       date and time variables, local time (see CTimeFormat)
//   <$modified>, <$modified:%Y-%m>
//                       the item's modification time, local time
//   <$taken>, <$taken:%Y-%m-%d_%H%M%S>
//                       the date the photo was taken (CPhotoDate), or the
//                       modification time when it has none; both default to
//                       "%Y%m%d", as <$date> does
//   <$folder>           the name of the folder that holds the item
// A variable name that is none of these makes the template invalid. The
// item variables read the facts given with SetItemFacts; without them the
// item gets no name.
// There is no escape for a literal "<"; a lone ">" is literal text.
//
// Case conversion and the reference matcher work on code points, never inside
// a UTF-8 sequence.
//
// Thread-safety: none. One instance belongs to one job run (or to one
// validation) and is used from one thread at a time.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rename/GroupReferencer.h"
#include "rename/WildcardGroupPattern.h"

namespace kv {

class CRenamingTemplate {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    enum EntityKind { TEXT = 0, SERIAL = 1, REFERENCE = 2, VARIABLE = 3 };
    enum CaseMode { AS_IS = 0, LOWER = 1, UPPER = 2 };

    // One parsed piece of a template.
    class CEntity {
      public:
        virtual ~CEntity() = default;
        virtual int GetType() const = 0;
        virtual std::unique_ptr<CEntity> Clone() const = 0;
        // Returns the entity to its state right after parsing.
        virtual void Reset() {}
    };

    class CTextEntity : public CEntity {
      public:
        explicit CTextEntity(std::string text) : text(std::move(text)) {}
        int GetType() const override { return TEXT; }
        std::unique_ptr<CEntity> Clone() const override;

        std::string text;
    };

    class CSerialNumberEntity : public CEntity {
      public:
        CSerialNumberEntity(int32_t start, int32_t width)
            : start(start), width(width), current(start) {}
        int GetType() const override { return SERIAL; }
        std::unique_ptr<CEntity> Clone() const override;
        void Reset() override { current = start; }

        int32_t start;
        int32_t width;    // least number of digits
        int64_t current;  // the next number; 64 bits so counting on never overflows
    };

    class CReferenceEntity : public CEntity {
      public:
        // The group index that stands for the old extension (<@.>).
        static constexpr int32_t kOldExtension = -1;

        CReferenceEntity(int32_t group, CaseMode caseMode) : group(group), case_mode(caseMode) {}
        int GetType() const override { return REFERENCE; }
        std::unique_ptr<CEntity> Clone() const override;

        int32_t group;  // 0-based group of the reference match, or kOldExtension
        CaseMode case_mode;
    };

    class CVariableEntity : public CEntity {
      public:
        CVariableEntity(std::string name, std::string format)
            : name(std::move(name)), format(std::move(format)) {}
        int GetType() const override { return VARIABLE; }
        std::unique_ptr<CEntity> Clone() const override;

        std::string name;    // lower case
        std::string format;  // may be empty: the variable's default applies
    };

    // What the item variables read for the item being named.
    class CItemFacts {
      public:
        std::time_t modified = 0;  // modification time, seconds since 1970 UTC
        bool has_taken = false;    // the photo's date taken was found
        std::tm taken{};           // that date, as the camera showed it (local time)
        std::string folder;        // name of the folder that holds the item
    };

    // Which item facts a template reads (bits).
    enum ItemNeed { NEEDS_MODIFIED = 1, NEEDS_TAKEN = 2, NEEDS_FOLDER = 4 };

    // What the variables of a template read: the clock, and the moment shown
    // by <$starttime> (seconds since 1970-01-01 UTC), taken when the template
    // is constructed, reset or given a clock.
    class CTemplateContext {
      public:
        CTemplateContext();
        std::chrono::system_clock::time_point Now() const { return clock(); }

        Clock clock;
        int64_t start_time = 0;
    };

    // One template: its text, the entities parsed from it and their running
    // serial numbers.
    class CTemplate {
      public:
        // allowEmpty: an empty text is valid (true for extension templates).
        explicit CTemplate(bool allowEmpty = false);
        CTemplate(const CTemplate& other);
        CTemplate& operator=(const CTemplate& other);
        CTemplate(CTemplate&&) = default;
        CTemplate& operator=(CTemplate&&) = default;
        ~CTemplate();

        // Parses text into entities; returns and remembers whether it is valid.
        // A failed parse keeps the entities built before the fault.
        bool SetTemplate(std::string_view text);
        bool IsValid() const { return valid_; }
        // A group reference <@N> was parsed (<@.> needs no match and does not count).
        bool HasReferences() const { return has_references_; }
        const std::string& Text() const { return text_; }
        const std::vector<std::unique_ptr<CEntity>>& Entities() const { return entities_; }

        // Produces the text for one item into out. referencer may be null when
        // no match was run; oldExtension is what <@.> inserts. Fails for an
        // invalid template, a group reference without referencer and an
        // unknown variable. Serial numbers already emitted stay used.
        bool Generate(const CGroupReferencer* referencer, std::string_view oldExtension,
                      std::string* out) {
            return Generate(referencer, oldExtension, nullptr, out);
        }
        // The same with the facts the item variables read; item may be null
        // when the template has none of them.
        bool Generate(const CGroupReferencer* referencer, std::string_view oldExtension,
                      const CItemFacts* item, std::string* out);
        // The item facts the template reads (ItemNeed bits).
        int ItemNeeds() const;
        bool Generate(const CGroupReferencer* referencer, std::string* out) {
            return Generate(referencer, {}, out);
        }

        // Serial numbers back to their start values; the start time is now.
        void Reset();
        // Every serial number continues at its start + n (n below 0 counts as 0).
        void SetSerialOffset(int n);
        // Numbers used by the first serial entity since its start; 0 without one.
        int GetSerialUsed() const;

        // Makes "now" come from clock; the start time is read from it at once.
        void SetClock(Clock clock);
        int64_t StartTime() const { return context_.start_time; }

      private:
        bool ParseToken(std::string_view token);
        bool Evaluate(const CVariableEntity& variable, const CItemFacts* item,
                      std::string* out) const;

        std::string text_;
        std::vector<std::unique_ptr<CEntity>> entities_;
        bool has_references_ = false;
        bool allow_empty_;
        bool valid_ = false;
        CTemplateContext context_;
    };

    CRenamingTemplate();
    virtual ~CRenamingTemplate();

    // Copies the switches and parses the switched-on templates (the others are
    // emptied); false when one of them does not parse.
    bool Configure(bool changeName, bool changeExtension, bool useReference, bool skipUnmatched,
                   std::string_view nameTemplate, std::string_view extensionTemplate,
                   std::string_view reference);

    // What GenerateName made of an old name.
    enum NameOutcome {
        NEW_NAME = 0,    // newName holds the new name
        NO_NAME = 1,     // no name: the match failed with skip-unmatched on, a
                         // template failed, or both parts came out empty
        EMPTY_BASE = 2,  // the name template produced nothing before a non-empty
                         // extension: newName is a bare ".ext" that the old name
                         // did not ask for, which a caller should refuse
    };
    NameOutcome GenerateName(std::string_view oldName, std::string* newName);

    // The new name for oldName, or false when there is none (NO_NAME above).
    bool Generate(std::string_view oldName, std::string* newName) {
        return GenerateName(oldName, newName) != NO_NAME;
    }

    // Clears the reference's groups and resets both templates.
    void Reset();
    // Places the name template's serial numbers (the extension's run on).
    void SetSerialOffset(int n);
    int GetSerialUsed() const;

    // Validation as the wizard does it: text parses as a name template
    // (allowEmpty false) or an extension template (allowEmpty true).
    static bool IsValidTemplate(std::string_view text, bool allowEmpty);
    static bool IsValidReference(std::string_view text);

    // Makes "now" (for the date and time variables) come from a function.
    void SetClock(Clock now);

    // The facts of the item that the next GenerateName names; those of the
    // item before stay until replaced.
    void SetItemFacts(CItemFacts facts) {
        item_ = std::move(facts);
        has_item_ = true;
    }
    // The item facts the switched-on templates read (ItemNeed bits): only
    // those need to be looked up for each item.
    int ItemNeeds() const;

    const CTemplate& NameTemplate() const { return name_template_; }
    const CTemplate& ExtensionTemplate() const { return extension_template_; }
    const CWildcardGroupPattern& Reference() const { return reference_; }

  private:
    bool change_name_ = true;
    bool change_extension_ = false;
    bool use_reference_ = false;
    bool skip_unmatched_ = true;
    CTemplate name_template_{false};
    CTemplate extension_template_{true};
    CWildcardGroupPattern reference_;
    CItemFacts item_;
    bool has_item_ = false;  // SetItemFacts was called
};

}  // namespace kv
