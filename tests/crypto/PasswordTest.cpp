// The password store: remembering by identifier, the saved form of the most
// recently used passwords, one dialog for a group of concurrent prompts, and
// the handler's check boxes and settings.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "crypto/Base64.h"
#include "crypto/PasswordHandler.h"
#include "crypto/PasswordProvider.h"
#include "crypto/Protect.h"
#include "crypto/SecretStore.h"
#include "platform/MemorySettingsStore.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// Waits for a condition that another thread makes true; the generous limit
// only keeps a broken build from hanging.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A dialog that answers from a script, records what it was shown, and can be
// held open until the test lets it close.
class ScriptedDialog final : public IPasswordDialog {
  public:
    struct Answer {
        bool ok = true;
        std::string password;
        bool show = false;
        bool save = false;
    };

    void Queue(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    void HoldOpen() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    bool WaitUntilOpen() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return open_; });
    }
    int Calls() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(shown_.size());
    }
    PasswordDialogFields Shown(size_t index) const {
        std::lock_guard lock(mutex_);
        return shown_.at(index);
    }

    bool Run(void*, PasswordDialogFields* fields) override {
        std::unique_lock lock(mutex_);
        shown_.push_back(*fields);
        open_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 20s, [&] { return !hold_; });
        open_ = false;
        if (answers_.empty()) {
            ADD_FAILURE() << "dialog shown without a scripted answer";
            return false;
        }
        const Answer answer = answers_.front();
        answers_.pop_front();
        if (!answer.ok) return false;
        fields->password = answer.password;
        fields->showPassword = answer.show;
        fields->savePassword = answer.save;
        return true;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Answer> answers_;
    std::vector<PasswordDialogFields> shown_;
    bool hold_ = false;
    bool open_ = false;
};

// The bare provider: no fallback to the last password, no dialog.
class BareProvider final : public CPasswordProvider {
  protected:
    bool AskUser(void*, std::string_view, std::string_view, std::string*) override { return false; }
};

struct HandlerFixture {
    CMemorySettingsStore settings;
    ScriptedDialog dialog;
    CPasswordHandler handler{settings, dialog};
};

std::optional<std::string> Looked(IPasswordLookup& store, std::string_view identifier) {
    std::string password;
    if (!store.Lookup(identifier, &password)) return std::nullopt;
    return password;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Identifiers of a saved form, in order.
std::vector<std::string> SavedIdentifiers(const std::string& text) {
    std::vector<std::string> identifiers;
    for (const std::string& line : Lines(text)) {
        identifiers.push_back(Base64Decode(line.substr(0, line.find('\t'))));
    }
    return identifiers;
}

TEST(PasswordStore, LooksUpByExactIdentifierAndFallsBackToTheLastPassword) {
    HandlerFixture f;
    BareProvider bare;
    EXPECT_EQ(Looked(f.handler, "never"), std::nullopt) << "nothing entered yet";
    EXPECT_FALSE(f.handler.Remember("photos", ""));
    EXPECT_EQ(Looked(f.handler, "photos"), std::nullopt);

    for (CPasswordProvider* store :
         {static_cast<CPasswordProvider*>(&f.handler), static_cast<CPasswordProvider*>(&bare)}) {
        EXPECT_TRUE(store->Remember("photos", "p1"));
        EXPECT_TRUE(store->Remember("", "blank"));
        EXPECT_TRUE(store->Remember("letters", "l1"));
        EXPECT_EQ(Looked(*store, "photos"), "p1");
        EXPECT_EQ(Looked(*store, ""), "blank");
        EXPECT_EQ(Looked(*store, "letters"), "l1");
        // Entering a set's password again replaces it and makes it the last one.
        EXPECT_TRUE(store->Remember("photos", "p2"));
        EXPECT_EQ(Looked(*store, "photos"), "p2");
        EXPECT_EQ(SavedIdentifiers(store->Serialize(kSavedPasswordCount, kSavedPasswordSecret)),
                  (std::vector<std::string>{"", "letters", "photos"}));
    }
    // Identifiers match exactly; an unknown one gets the last password from
    // the handler only.
    EXPECT_EQ(Looked(f.handler, "Photos"), "p2");
    EXPECT_EQ(Looked(f.handler, "photos "), "p2");
    EXPECT_EQ(Looked(bare, "Photos"), std::nullopt);
}

TEST(PasswordStore, SavedFormKeepsTheTwentyMostRecentOfTwentyFive) {
    BareProvider store;
    std::vector<std::string> expected;
    for (int i = 0; i < 25; ++i) {
        const std::string id = "set" + std::to_string(i);
        store.Remember(id, "pw" + std::to_string(i));
        if (i >= 5) expected.push_back(id);
    }
    const std::string text = store.Serialize(kSavedPasswordCount, kSavedPasswordSecret);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(SavedIdentifiers(text), expected);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string password = "pw" + std::to_string(i + 5);
        EXPECT_EQ(lines[i], Base64Encode(expected[i]) + "\t" +
                                Protect(password, kSavedPasswordSecret).value());
    }
    // All 25 stay usable in memory.
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(Looked(store, "set" + std::to_string(i)), "pw" + std::to_string(i));
    }
    // Using an old identifier again brings it into the saved form, at the end.
    store.Remember("set2", "pw2");
    expected.erase(expected.begin());
    expected.push_back("set2");
    EXPECT_EQ(SavedIdentifiers(store.Serialize(kSavedPasswordCount, kSavedPasswordSecret)),
              expected);
    EXPECT_EQ(Lines(store.Serialize(3, kSavedPasswordSecret)).size(), 3u);
    EXPECT_EQ(store.Serialize(0, kSavedPasswordSecret), "");
}

TEST(PasswordStore, SavedFormRoundTripsAndSkipsBadLines) {
    BareProvider original;
    original.Remember("", "for the unnamed set");
    original.Remember("Fotos \xc3\xa9t\xc3\xa9", "p\xc3\xa4ss \xe2\x82\xac");
    original.Remember("tab\there", "x");
    original.Remember("last", "final");
    const std::string text = original.Serialize(kSavedPasswordCount, kSavedPasswordSecret);
    EXPECT_EQ(text.substr(0, 1), "\t") << "an empty identifier gives a line beginning with the tab";

    BareProvider copy;
    copy.Deserialize(text, kSavedPasswordSecret);
    EXPECT_EQ(copy.Serialize(kSavedPasswordCount, kSavedPasswordSecret), text);
    EXPECT_EQ(Looked(copy, ""), "for the unnamed set");
    EXPECT_EQ(Looked(copy, "Fotos \xc3\xa9t\xc3\xa9"), "p\xc3\xa4ss \xe2\x82\xac");
    EXPECT_EQ(Looked(copy, "tab\there"), "x");

    // Lines that do not split into exactly two fields, passwords that do not
    // unprotect (another secret, garbage) and empty passwords are skipped;
    // the good lines are remembered in the text's order.
    const std::string good =
        Base64Encode("good") + "\t" + Protect("g", kSavedPasswordSecret).value();
    const std::string other =
        Base64Encode("other") + "\t" + Protect("o", kSavedPasswordSecret).value();
    const std::string bad[] = {
        "no tab at all",
        Base64Encode("three") + "\t" + Protect("t", kSavedPasswordSecret).value() + "\tmore",
        Base64Encode("secret") + "\t" + Protect("s", kJobPasswordSecret).value(),
        Base64Encode("garbage") + "\tnot protected",
        Base64Encode("empty") + "\t" + Protect("", kSavedPasswordSecret).value(),
        "",
    };
    std::string mixed = other + "\n";
    for (const std::string& line : bad) mixed += line + "\n";
    mixed += good + "\n";  // a trailing line feed adds no line
    BareProvider loaded;
    loaded.Deserialize(mixed, kSavedPasswordSecret);
    EXPECT_EQ(loaded.Serialize(kSavedPasswordCount, kSavedPasswordSecret), other + "\n" + good);
}

// Three threads prompt for one identifier while the first one's dialog is
// open, and a fourth for another identifier: one dialog answers them all.
TEST(PasswordStore, ConcurrentPromptsShareOneDialog) {
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "OK" : "Cancel");
        HandlerFixture f;
        f.dialog.HoldOpen();
        f.dialog.Queue({.ok = confirm, .password = "s3cret"});

        struct Outcome {
            bool result = false;
            std::string password = "untouched";
        };
        Outcome outcomes[4];
        const auto prompt = [&](int index, const char* identifier) {
            return std::thread([&f, &outcomes, index, identifier] {
                outcomes[index].result = f.handler.Prompt(identifier, &outcomes[index].password);
            });
        };
        std::vector<std::thread> threads;
        threads.push_back(prompt(0, "holiday"));
        ASSERT_TRUE(f.dialog.WaitUntilOpen());
        threads.push_back(prompt(1, "holiday"));
        threads.push_back(prompt(2, "holiday"));
        threads.push_back(prompt(3, "work"));
        // A lookup meanwhile waits for the answer instead of finding nothing.
        std::optional<std::string> looked = "not run";
        threads.emplace_back([&] { looked = Looked(f.handler, "holiday"); });
        ASSERT_TRUE(Eventually([&] { return f.handler.PromptsWaiting() == 4; }));
        f.dialog.Release();
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(looked, confirm ? std::optional<std::string>("s3cret") : std::nullopt);

        EXPECT_EQ(f.dialog.Calls(), 1);
        EXPECT_EQ(f.handler.PromptsWaiting(), 0);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(outcomes[i].result, confirm);
            EXPECT_EQ(outcomes[i].password, confirm ? "s3cret" : "");
        }
        // The dialog did not ask for "work": that thread gets nothing.
        EXPECT_FALSE(outcomes[3].result);
        EXPECT_EQ(outcomes[3].password, "");
        EXPECT_EQ(f.handler.IsCancelled(), !confirm);

        std::string password = "untouched";
        if (confirm) {
            // The group has been served: the next prompt asks again.
            f.dialog.Release();
            f.dialog.Queue({.ok = true, .password = "w0rk"});
            EXPECT_TRUE(f.handler.Prompt("work", &password));
            EXPECT_EQ(password, "w0rk");
            EXPECT_EQ(f.dialog.Calls(), 2);
            EXPECT_EQ(f.dialog.Shown(1).identifier, "work");
        } else {
            // A cancel holds until it is reset; lookups go on working.
            EXPECT_FALSE(f.handler.Prompt("holiday", &password));
            EXPECT_EQ(password, "untouched");
            EXPECT_EQ(f.dialog.Calls(), 1);
            f.handler.Remember("holiday", "typed");
            EXPECT_EQ(Looked(f.handler, "holiday"), "typed");

            f.handler.ResetCancel();
            f.dialog.Release();
            f.dialog.Queue({.ok = true, .password = "again"});
            EXPECT_TRUE(f.handler.Prompt("holiday", &password));
            EXPECT_EQ(password, "again");
            EXPECT_EQ(f.dialog.Calls(), 2);
        }
    }
}

TEST(PasswordHandler, DialogIsPrefilledAndRemembersWhatWasEntered) {
    HandlerFixture f;
    f.settings.WriteNumber(kSettingShowPassword, 1);
    f.handler.LoadSettings();
    f.dialog.Queue({.password = "wrong", .show = true});
    f.dialog.Queue({.password = "right", .show = true});
    std::string password;

    ASSERT_TRUE(f.handler.Prompt("box", &password));
    EXPECT_EQ(password, "wrong");
    // Asking again (say the password did not verify) shows what was entered.
    ASSERT_TRUE(f.handler.Prompt("box", &password));
    EXPECT_EQ(password, "right");
    EXPECT_EQ(Looked(f.handler, "box"), "right");

    const PasswordDialogFields first = f.dialog.Shown(0);
    EXPECT_EQ(first.identifier, "box");
    EXPECT_EQ(first.password, "") << "nothing cached for the identifier yet";
    EXPECT_TRUE(first.showPassword);
    EXPECT_FALSE(first.savePassword);
    EXPECT_EQ(f.dialog.Shown(1).password, "wrong");
}

TEST(PasswordHandler, SavesPasswordsOnlyWhileSaveIsChecked) {
    CMemorySettingsStore settings;
    {
        ScriptedDialog dialog;
        CPasswordHandler handler(settings, dialog);
        handler.LoadSettings();
        handler.Remember("earlier", "e");
        dialog.Queue({.password = "kept", .save = true});
        std::string password;
        ASSERT_TRUE(handler.Prompt("docs", &password));
        // Only the changed check box is written; the password list always.
        EXPECT_EQ(settings.ReadNumber(kSettingSavePassword), 1);
        EXPECT_FALSE(settings.Has(kSettingShowPassword));
        EXPECT_EQ(settings.ReadString(kSettingPassword),
                  handler.Serialize(kSavedPasswordCount, kSavedPasswordSecret));
        EXPECT_EQ(SavedIdentifiers(*settings.ReadString(kSettingPassword)),
                  (std::vector<std::string>{"earlier", "docs"}));
    }
    {
        // The next start loads them, and the check box starts checked.
        ScriptedDialog dialog;
        CPasswordHandler handler(settings, dialog);
        handler.LoadSettings();
        EXPECT_TRUE(handler.SavePassword());
        EXPECT_EQ(Looked(handler, "docs"), "kept");
        EXPECT_EQ(Looked(handler, "earlier"), "e");
        EXPECT_EQ(Looked(handler, "unknown"), "kept") << "the last loaded password";

        dialog.Queue({.password = "other", .save = false});
        std::string password;
        ASSERT_TRUE(handler.Prompt("mail", &password));
        EXPECT_TRUE(dialog.Shown(0).savePassword);
        EXPECT_EQ(settings.ReadNumber(kSettingSavePassword), 0);
        EXPECT_EQ(settings.ReadString(kSettingPassword), "");
    }
    {
        // With saving off nothing is loaded, even if a list were there.
        settings.WriteString(kSettingPassword, Base64Encode("docs") + "\t" +
                                                   Protect("kept", kSavedPasswordSecret).value());
        ScriptedDialog dialog;
        CPasswordHandler handler(settings, dialog);
        handler.LoadSettings();
        EXPECT_EQ(Looked(handler, "docs"), std::nullopt);
    }
    {
        // A cancelled dialog writes nothing.
        CMemorySettingsStore untouched;
        ScriptedDialog dialog;
        CPasswordHandler handler(untouched, dialog);
        dialog.Queue({.ok = false, .password = ""});
        std::string password;
        EXPECT_FALSE(handler.Prompt("x", &password));
        EXPECT_FALSE(untouched.Has(kSettingPassword));
        EXPECT_FALSE(untouched.Has(kSettingSavePassword));
    }
}

// A keyring in memory: what it holds, whether it runs, and an identifier it
// refuses to store.
class MemoryKeyring final : public ISecretStore {
  public:
    bool Available() override { return running; }
    bool Store(std::string_view identifier, std::string_view password) override {
        if (!running || identifier == refuse) return false;
        items[std::string(identifier)] = std::string(password);
        ++stores;
        return true;
    }
    std::optional<std::string> Lookup(std::string_view identifier) override {
        const auto it = items.find(std::string(identifier));
        if (!running || it == items.end()) return std::nullopt;
        return it->second;
    }
    bool Remove(std::string_view identifier) override {
        items.erase(std::string(identifier));
        return running;
    }

    bool running = true;
    std::string refuse;
    int stores = 0;
    std::map<std::string, std::string> items;
};

// Saved passwords with a keyring: they live there, the settings file keeps
// neither their protected form nor anything else secret, and they come back
// at the next start.
TEST(PasswordHandler, SavedPasswordsLiveInTheKeyringWhenOneRuns) {
    CMemorySettingsStore settings;
    MemoryKeyring keyring;
    {
        ScriptedDialog dialog;
        CPasswordHandler handler(settings, dialog, &keyring);
        handler.LoadSettings();
        EXPECT_TRUE(handler.SavesToKeyring());
        dialog.Queue({.password = "pw-a", .save = true});
        dialog.Queue({.password = "pw-b", .save = true});
        std::string password;
        ASSERT_TRUE(handler.PromptWithParent(nullptr, "a", &password, "/home/ann/Vault"));
        handler.ResetCancel();
        ASSERT_TRUE(handler.Prompt("b", &password));
        EXPECT_FALSE(dialog.Shown(0).savesInSettingsFile);
        EXPECT_EQ(dialog.Shown(0).folder, "/home/ann/Vault");
        EXPECT_EQ(dialog.Shown(1).folder, "");
        EXPECT_EQ(keyring.items,
                  (std::map<std::string, std::string>{{"a", "pw-a"}, {"b", "pw-b"}}));
        EXPECT_EQ(keyring.stores, 2) << "an unchanged password is not written again";
        EXPECT_EQ(settings.ReadString(kSettingPassword), "");
        EXPECT_EQ(settings.ReadString(kSettingKeyringPasswords),
                  Base64Encode("a") + "\n" + Base64Encode("b"));
    }
    {
        ScriptedDialog dialog;
        CPasswordHandler handler(settings, dialog, &keyring);
        handler.LoadSettings();
        EXPECT_EQ(Looked(handler, "a"), "pw-a");
        EXPECT_EQ(Looked(handler, "unknown"), "pw-b") << "the order came back: b was last";
        // Switching saving off empties the keyring too.
        dialog.Queue({.password = "pw-c", .save = false});
        std::string password;
        ASSERT_TRUE(handler.Prompt("c", &password));
        EXPECT_TRUE(keyring.items.empty());
        EXPECT_EQ(settings.ReadString(kSettingKeyringPasswords), "");
        EXPECT_EQ(settings.ReadString(kSettingPassword), "");
    }
}

// Passwords saved in the settings file (no keyring then, or an older build)
// move into the keyring at the first start that finds one, and leave the
// file; with no keyring they stay in the file and the dialog says so.
TEST(PasswordHandler, FilePasswordsMoveIntoTheKeyring) {
    CMemorySettingsStore settings;
    MemoryKeyring keyring;
    keyring.running = false;
    {
        ScriptedDialog dialog;
        CPasswordHandler handler(settings, dialog, &keyring);
        handler.LoadSettings();
        dialog.Queue({.password = "old", .save = true});
        std::string password;
        ASSERT_TRUE(handler.Prompt("Private", &password));
        EXPECT_TRUE(dialog.Shown(0).savesInSettingsFile);
        EXPECT_EQ(SavedIdentifiers(settings.ReadString(kSettingPassword).value_or("")),
                  std::vector<std::string>{"Private"});
        EXPECT_TRUE(keyring.items.empty());
    }
    keyring.running = true;
    {
        ScriptedDialog dialog;
        CPasswordHandler handler(settings, dialog, &keyring);
        handler.LoadSettings();
        EXPECT_EQ(Looked(handler, "Private"), "old");
        EXPECT_EQ(keyring.items, (std::map<std::string, std::string>{{"Private", "old"}}));
        EXPECT_EQ(settings.ReadString(kSettingPassword), "");
    }
    {
        ScriptedDialog dialog;
        CPasswordHandler handler(settings, dialog, &keyring);
        handler.LoadSettings();
        EXPECT_EQ(Looked(handler, "Private"), "old") << "read back from the keyring alone";
    }
}

// Only the most recent identifiers stay in the keyring; one the keyring
// refuses is not saved anywhere (never in the file while a keyring runs).
TEST(PasswordHandler, KeyringKeepsTheMostRecentAndNeverFallsBackWhileRunning) {
    CMemorySettingsStore settings;
    MemoryKeyring keyring;
    keyring.refuse = "refused";
    ScriptedDialog dialog;
    CPasswordHandler handler(settings, dialog, &keyring);
    handler.LoadSettings();
    for (size_t i = 0; i <= kSavedPasswordCount; ++i)
        handler.Remember("id" + std::to_string(i), "pw" + std::to_string(i));
    dialog.Queue({.password = "x", .save = true});
    std::string password;
    ASSERT_TRUE(handler.Prompt("refused", &password));
    EXPECT_EQ(keyring.items.size(), kSavedPasswordCount - 1);
    EXPECT_EQ(keyring.items.count("id0"), 0u);
    EXPECT_EQ(keyring.items.count("id1"), 0u);
    EXPECT_EQ(keyring.items.count("refused"), 0u);
    EXPECT_EQ(keyring.items.at("id2"), "pw2");
    EXPECT_EQ(settings.ReadString(kSettingPassword), "");
}

}  // namespace
}  // namespace kv
