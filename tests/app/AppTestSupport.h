#pragma once
// What the desktop program's tests share: a sandbox that points the user's
// configuration and data folders at a temporary folder (so no test touches
// the real user's files), a file system whose writes into a "gated" folder
// wait until the test opens the gate or the job is asked to stop, and a
// wait that keeps the event loop running.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "exec/JobExecutor.h"
#include "joblist/JobManager.h"
#include "jobs/Job.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {

class AppSandbox {
  public:
    AppSandbox() {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir / "config"));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir / "share"));
    }
    std::string Data() const { return dir / "data"; }
    QString SettingsFile() const {
        return QString::fromStdString(dir / "config/Kestrovane/Kestrovane.conf");
    }

    TempDir dir;
};

// Keeps the event loop running until done() or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Writes into paths containing "gated" wait while the gate is shut, until
// the job that writes them is asked to stop.
class GatedFileSystem {
  public:
    GatedFileSystem() {
        fs.OnWrites("gated", 1, [this] {
            reached = true;
            while (!open && !StopSeen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~GatedFileSystem() { open = true; }

    // The job of the manager's list whose stop opens the gate; null: none.
    void Hold(const CJobManager& jobs, const CJob* job) {
        manager = &jobs;
        held = job;
    }
    bool StopSeen() const {
        const CJob* job = held.load();
        const CJobExecutor* executor = job != nullptr ? manager.load()->ExecutorOf(*job) : nullptr;
        return executor != nullptr && executor->StopRequested();
    }

    FaultyFileSystem fs;
    std::atomic<bool> open{false};
    std::atomic<bool> reached{false};
    std::atomic<const CJob*> held{nullptr};
    std::atomic<const CJobManager*> manager{nullptr};
};

}  // namespace kv::test
