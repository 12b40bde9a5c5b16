// kestrovane-cli end to end on real trees: adding and running jobs, the
// list, usage errors that change nothing, confirmations, Ctrl-C, SIGTERM
// and kill -9 in the middle of a large copy and the run that finishes it,
// and the lock that keeps a second process off the job list while letting
// it look.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "crypto/Base64.h"
#include "crypto/CryptoContext.h"
#include "crypto/NameCrypt.h"
#include "joblist/JobRequestHandler.h"
#include "joblist/JobRequestServer.h"
#include "joblist/JobScheduler.h"
#include "jobs/JobErrorLog.h"
#include "platform/System.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv::test {
namespace {

// Runs the kestrovane-cli program built at KV_CLI_PATH in child processes on temporary trees, and
// checks its exit statuses, its stdout and stderr, the files it writes and the job list it saves.
// Spawn forks and execs the program with output going to files and input from /dev/null. Wait
// turns the child's end into one number. The Cli fixture puts --data-dir in front of every
// command, so each test has its own data folder, catalogue Kestrovane.xml and lock file. Commands
// run one after another, each reading what the last one saved; status 2 is expected for usage
// errors, 1 for refusals and failed jobs, 0 for success. Some tests signal a background run in the
// middle of a large copy, and ThreadOwner holds the list lock inside the test process, and may
// serve requests on its socket, to test what the program does when another process owns the list.
struct CliResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Starts the program with output going to files; returns its pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outFile,
            const std::string& errFile) {
    // Only the child runs the block below; it swaps its standard streams for files before it
    // replaces itself with the program.
    pid_t pid = ::fork();
    if (pid == 0) {
        // O_TRUNC empties a file left by an earlier command, so each read afterwards holds this
        // command's output alone.
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // With standard input on /dev/null, a read gets end of file at once, so nothing in the
        // test can answer a question the program asks.
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::dup2(in, 0);
        // execv takes non-const char pointers, so each argument is first copied into a local
        // string; each pointer stays valid because the strings live until execv.
        std::vector<char*> argv;
        // The program path also becomes argv[0], ahead of the caller's arguments.
        std::string program = KV_CLI_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        // The null ends argv as execv needs. If execv returns, the child leaves with 127 through
        // _exit, so it never runs on into the test's code or flushes stdio buffers copied from the
        // parent.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent gets the child's pid, which Wait or kill take later.
    return pid;
}

// Blocks until the given child ends and folds its wait status into one int.
int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives the program's own code, for example 2 for a usage error.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A death by signal gives 128 plus the signal number: SIGINT (2) gives 130 and SIGKILL (9)
    // gives 137, which the tests compare with 128 + SIGKILL.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Fixture for every test: a fresh temporary folder holding the data folder, a source tree and a
// copy target, plus Run, which starts one command and collects its result.
class Cli : public testing::Test {
  protected:
    // These initialisers use dir, which works because dir is declared before data, src and out.
    // Only src is created here; data and out are left for the program to create.
    Cli() : data(dir / "data"), src(dir / "src"), out(dir / "out") { MakeDirs(src); }

    // args is taken by value, so the --data-dir insert below never alters the caller's vector.
    CliResult Run(std::vector<std::string> args) {
        // The data folder goes before the subcommand, so every command this fixture runs reads and
        // writes only this test's list.
        args.insert(args.begin(), {"--data-dir", data});
        CliResult r;
        // Every Run writes to the same two files, so Run waits for its command to end; background
        // commands are started with Spawn under other file names.
        r.status = Wait(Spawn(args, dir / "stdout", dir / "stderr"));
        r.out = ReadFile(dir / "stdout");
        r.err = ReadFile(dir / "stderr");
        return r;
    }

    // The saved job list as raw text; tests compare it byte for byte before and after a command to
    // prove that command changed nothing.
    std::string Catalogue() { return ReadFile(data + "/Kestrovane.xml"); }

    // Waits until the file exists and is not empty (a copy has begun).
    static bool WaitForBytes(const std::string& path) {
        // Polls up to 20000 times with 500 µs between tries, about ten seconds, for the file to
        // exist and hold at least one byte.
        struct stat st {};
        for (int i = 0; i < 20000; ++i) {
            if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // A timeout gives false; callers wrap it in ASSERT_TRUE so the test ends instead of
        // signalling a process whose copy never started.
        return false;
    }

    // Declared first so it is built before the paths derived from it; its folder holds the data
    // folder, the trees and the stdout and stderr files.
    TempDir dir;
    // data is dir/data, src is dir/src and out is dir/out, each a plain string that tests join
    // with "/".
    std::string data, src, out;
};

// The first job's whole path: add prints its id, list shows it Scheduled, run copies the tree and
// prints a summary, and a second run finds nothing to do.
TEST_F(Cli, AddListShowAndRunACopy) {
    // Two files, one in a sub-folder, so the copy has to create a nested folder.
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.bin", std::string(5000, 'b'));
    // Without --new or --run the job is added Scheduled, to be carried out by a later run.
    CliResult added = Run({"add", "copy", src, "--target", out});
    ASSERT_EQ(added.status, 0) << added.err;
    // add prints the new id on the first line of stdout; everything up to the newline is the id.
    const std::string id = added.out.substr(0, added.out.find('\n'));
    EXPECT_EQ(id.size(), 8u);
    // The id is eight characters, each a digit or an upper-case hex letter.
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // --json prints one array element per job, in list order.
    CliResult list = Run({"list", "--json"});
    ASSERT_EQ(list.status, 0);
    auto rows = nlohmann::json::parse(list.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], id);
    EXPECT_EQ(rows[0]["status"], "Scheduled");
    EXPECT_EQ(rows[0]["source_path"], src);
    // A job that has not counted its work has no percentage yet.
    EXPECT_EQ(rows[0]["percent"], "");

    // run with no id carries out the scheduled jobs and reports each on stdout.
    CliResult run = Run({"run"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The report line is the id, two spaces, the state, two spaces and the percentage.
    EXPECT_NE(run.out.find(id + "  Finished  100.0%"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Copy 2 files, 2 folders"), std::string::npos) << run.out;
    // The copy puts the source folder itself under the target, so out/src must match src file for
    // file.
    EXPECT_EQ(Snapshot(out + "/src"), Snapshot(src));

    // show takes a 1-based row number as well as an id; 1 is the only job here.
    CliResult show = Run({"show", "1", "--json"});
    ASSERT_EQ(show.status, 0);
    auto job = nlohmann::json::parse(show.out);
    EXPECT_EQ(job["state"], "FINISHED");
    EXPECT_EQ(job["operation"], "COPY");
    // 5005 is the 5 bytes of "alpha" plus the 5000 bytes of b.bin.
    EXPECT_EQ(job["status"]["tranferred_bytes"], 5005);
    // 0x400 is the flags value a plain copy gets; the verify test below expects 0x400 with 0x8000
    // added.
    EXPECT_EQ(job["flags"], 0x400);
    // The JSON form of show never carries a password key.
    EXPECT_FALSE(job.contains("password"));

    // Nothing left to run.
    CliResult again = Run({"run"});
    // With no job left Scheduled, run ends with status 0 and prints nothing at all.
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "");
}

// Each malformed command ends with status 2 and a message on stderr, and leaves the saved list
// exactly as it was.
TEST_F(Cli, UsageErrorsChangeNothing) {
    WriteFile(src + "/a", "a");
    // One job is added first so there is a real catalogue to compare against; --new keeps it from
    // running.
    ASSERT_EQ(Run({"add", "delete", src + "/a", "--new"}).status, 0);
    // The list text after that add; every case below must leave it byte for byte the same.
    const std::string before = Catalogue();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The last two cases have an empty message; find("") always returns 0, so only their status
    // and the unchanged list are checked.
    const std::vector<Case> cases = {
        {{"add", "frobnicate", src}, "unknown operation"},
        {{"add", "copy", src}, "needs --target"},
        {{"add", "copy", src, "--target", src + "/inner"},
         "Invalid target path. Cannot copy to the source folder or its sub folders."},
        {{"add", "delete", dir / "missing"}, "no such file or folder"},
        {{"add", "delete", src, "--target", out}, "--target is used only by copy and move"},
        {{"add", "clean", src, "--resolve-conflicts"},
         "--resolve-conflicts is used only by shrink"},
        {{"add", "copy", src, "--target", out, "--new", "--run"}, "exclude each other"},
        {{"show", "7"}, "no job"},
        {{"show", "NOSUCHID"}, "no job"},
        {{"drives", "1"}, "drives needs"},
        {{"frob"}, ""},
        {{}, ""},
    };
    // The joined arguments go into SCOPED_TRACE, so a failure names the command line that caused
    // it.
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        CliResult r = Run(c.args);
        // Usage errors end with status 2, which tells them apart from refusals and failed jobs,
        // which end with 1.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Catalogue(), before);
    }
}

// Each shrink option sets a known flags value on the stored job.
TEST_F(Cli, ShrinkOptionsSetTheJobFlags) {
    struct Case {
        std::vector<std::string> options;
        int flags;
    };
    // Worked from the rows: the default is 0x403, --no-files gives 0x402, --no-subfolders gives
    // 0x401, and --resolve-conflicts adds 0x100 to 0x401, giving 0x501.
    const Case cases[] = {
        {{}, 0x403},
        {{"--no-files"}, 0x402},
        {{"--no-subfolders"}, 0x401},
        {{"--resolve-conflicts", "--no-subfolders"}, 0x501},
    };
    // Each case appends one job, so the nth case's job is row n; row is incremented just before
    // show asks for it.
    int row = 0;
    for (const Case& c : cases) {
        // --new keeps each job from running, so the list only gains rows and the row numbers stay
        // in step.
        std::vector<std::string> args = {"add", "shrink", src, "--new"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args).status, 0);
        CliResult show = Run({"show", std::to_string(++row), "--json"});
        ASSERT_EQ(show.status, 0);
        EXPECT_EQ(nlohmann::json::parse(show.out)["flags"], c.flags) << row;
    }
}

// A command that asks a question does nothing unless --yes is given, whether --yes comes before or
// after the subcommand.
TEST_F(Cli, QuestionsNeedYes) {
    WriteFile(src + "/a", "a");
    // --run carries the job out at once, so it is Finished before start is tried.
    ASSERT_EQ(Run({"add", "copy", src, "--target", out, "--run"}).status, 0);
    // Restarting a finished job asks first; stdin is /dev/null, so no answer comes, and the
    // command ends with 1 and the question on stderr.
    CliResult refused = Run({"start", "1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The selected job has been finished. Are you sure that you want to "
                               "restart the job?"),
              std::string::npos);
    // --yes before the subcommand answers the question, so the job restarts.
    CliResult restarted = Run({"--yes", "restart", "1"});
    EXPECT_EQ(restarted.status, 0) << restarted.err;

    // Deleting a job asks too, and without --yes the job stays.
    CliResult notDeleted = Run({"delete", "1"});
    EXPECT_EQ(notDeleted.status, 1);
    EXPECT_NE(notDeleted.err.find("Are you sure that you want to delete the selected job?"),
              std::string::npos);
    // Here --yes follows the subcommand and works the same.
    EXPECT_EQ(Run({"delete", "1", "--yes"}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json"}).out).size(), 0u);
}

// Order and pause commands on two jobs, then a job that fails on a named pipe.
TEST_F(Cli, OrderPauseAndFailures) {
    WriteFile(src + "/a", "a");
    // A FIFO in the source tree; the copy of it fails, which the end of the test checks.
    ASSERT_EQ(::mkfifo((src + "/pipe").c_str(), 0600), 0);
    // The first job is added New; substr(0, 8) keeps the id without its newline.
    std::string first = Run({"add", "copy", src + "/a", "--target", out, "--new"}).out.substr(0, 8);
    // The second job is Scheduled and sits below the first.
    std::string second = Run({"add", "copy", src + "/pipe", "--target", out}).out.substr(0, 8);
    // Row 1 cannot move up, and that refusal ends with 1, not the usage status 2.
    EXPECT_EQ(Run({"up", "1"}).status, 1);  // already first
    // up also takes an id; this moves the second job to row 0 of the list.
    ASSERT_EQ(Run({"up", second}).status, 0);
    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    EXPECT_EQ(rows[0]["id"], second);
    // Only a job that waits to run can be paused, so the New job is refused with 1.
    EXPECT_EQ(Run({"pause", first}).status, 1);  // a New job is not waiting
    ASSERT_EQ(Run({"pause", second}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(Run({"show", second, "--json"}).out)["state"], "PAUSED");

    // The FIFO fails its job: exit status 1, state Failed, the error names it.
    CliResult run = Run({"run", second});
    EXPECT_EQ(run.status, 1);
    auto job = nlohmann::json::parse(Run({"show", second, "--json"}).out);
    // The failed job's state is ERROR, and its last error names the FIFO's path.
    EXPECT_EQ(job["state"], "ERROR");
    EXPECT_NE(job["status"]["last_error"].get<std::string>().find(src + "/pipe"),
              std::string::npos);
}

// mib MiB of varied bytes: a 1 MiB random block with a counter in each copy.
void WriteBigFile(const std::string& path, int mib) {
    // One 1 MiB block, rewritten in part for each MiB written below.
    std::string block(1 << 20, '\0');
    // A fixed seed, so every run of the test writes the same bytes.
    uint32_t x = 12345;
    // Each byte is the top 8 bits of x after the step x = x * 1103515245 + 12345; unsigned 32-bit
    // arithmetic wraps on overflow.
    for (char& c : block) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    std::ofstream f(path, std::ios::binary);
    // mib blocks in all, so 1024 gives exactly 1 GiB, 1 << 30 bytes.
    for (int i = 0; i < mib; ++i) {
        // The block index overwrites the first sizeof(int) bytes, so no two MiB of the file are
        // alike, and a resumed copy that repeated or skipped a block would not compare equal.
        std::memcpy(block.data(), &i, sizeof i);
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// SIGINT in the middle of a 1 GiB copy pauses the job and keeps what was written; a run naming the
// job then finishes the same file.
TEST_F(Cli, CtrlCPausesALargeCopyAndTheNextRunFinishesIt) {
    // 1 GiB, large enough that the copy is still going when the signal comes.
    WriteBigFile(src + "/big.bin", 1024);
    std::string id = Run({"add", "copy", src + "/big.bin", "--target", out}).out.substr(0, 8);
    // The run is started in the background so the test can signal it while it copies.
    pid_t pid = Spawn({"--data-dir", data, "run"}, dir / "run.out", dir / "run.err");
    // Signal only once the target file has bytes, so the copy has begun.
    ASSERT_TRUE(WaitForBytes(out + "/big.bin"));
    ::kill(pid, SIGINT);
    // 130 is 128 plus SIGINT's 2; run.err is printed if the status differs.
    ASSERT_EQ(Wait(pid), 130) << ReadFile(dir / "run.err");

    auto job = nlohmann::json::parse(Run({"show", id, "--json"}).out);
    EXPECT_EQ(job["state"], "PAUSED");
    // Bytes copied before the signal: at least one and fewer than the whole 1 GiB.
    const int64_t done = job["status"]["tranferred_bytes"];
    EXPECT_GT(done, 0);
    EXPECT_LT(done, int64_t{1} << 30);
    // The job's own file id.xml in the data folder records the partly written copy.
    EXPECT_NE(ReadFile(data + "/" + id + ".xml").find("<state>PARTIAL</state>"), std::string::npos);

    // A paused job waits for its own start, and `run` says so.
    CliResult idle = Run({"run"});
    EXPECT_EQ(idle.status, 0);
    EXPECT_EQ(idle.out, "");
    EXPECT_NE(idle.err.find("No job is scheduled; 1 job is paused: `kestrovane-cli start JOB` "
                            "resumes one"),
              std::string::npos)
        << idle.err;

    // Naming the paused job runs it to the end.
    CliResult finish = Run({"run", id});
    ASSERT_EQ(finish.status, 0) << finish.err;
    EXPECT_TRUE(SameContents(out + "/big.bin", src + "/big.bin"));
    // The finished copy gets the source's modification time, compared to the nanosecond.
    EXPECT_EQ(MtimeNs(out + "/big.bin"), MtimeNs(src + "/big.bin"));
    job = nlohmann::json::parse(Run({"show", id, "--json"}).out);
    EXPECT_EQ(job["state"], "FINISHED");
    // At the end the count is the whole 1 GiB.
    EXPECT_EQ(job["status"]["tranferred_bytes"], int64_t{1} << 30);
}

// SIGTERM, unlike SIGINT, leaves the job Scheduled, so a plain run continues it.
TEST_F(Cli, SigtermKeepsTheJobScheduledAndTheNextRunContinuesIt) {
    WriteBigFile(src + "/big.bin", 512);
    std::string id = Run({"add", "copy", src + "/big.bin", "--target", out}).out.substr(0, 8);
    pid_t pid = Spawn({"--data-dir", data, "run"}, dir / "run.out", dir / "run.err");
    ASSERT_TRUE(WaitForBytes(out + "/big.bin"));
    ::kill(pid, SIGTERM);
    // Wait gives 130 after SIGTERM, not 128 + 15 = 143, so the program ends with a code of 130
    // rather than dying of the signal.
    ASSERT_EQ(Wait(pid), 130) << ReadFile(dir / "run.err");
    EXPECT_NE(ReadFile(dir / "run.err").find("stopped by SIGTERM; job " + id + " stays scheduled"),
              std::string::npos)
        << ReadFile(dir / "run.err");

    auto job = nlohmann::json::parse(Run({"show", id, "--json"}).out);
    // The state after SIGTERM is SCHEDULED, where SIGINT gave PAUSED.
    EXPECT_EQ(job["state"], "SCHEDULED");
    EXPECT_GT(job["status"]["tranferred_bytes"].get<int64_t>(), 0);
    // The partial copy is recorded in id.xml as after Ctrl-C.
    EXPECT_NE(ReadFile(data + "/" + id + ".xml").find("<state>PARTIAL</state>"), std::string::npos);

    // Without an id, run carries the interrupted job on to the end.
    CliResult finish = Run({"run"});
    ASSERT_EQ(finish.status, 0) << finish.err;
    EXPECT_NE(finish.out.find(id + "  Finished  100.0%"), std::string::npos) << finish.out;
    EXPECT_TRUE(SameContents(out + "/big.bin", src + "/big.bin"));
}

// add --run carries out only the job it adds and leaves earlier Scheduled jobs waiting; the job is
// in the saved list before it starts, even if the process is killed.
TEST_F(Cli, AddRunRunsOnlyTheNewJobAndSavesItBeforeItStarts) {
    WriteFile(src + "/waiting/a", "a");
    WriteFile(src + "/now/b", "b");
    // A Scheduled job that add --run below must not touch.
    const std::string waiting =
        Run({"add", "copy", src + "/waiting", "--target", out}).out.substr(0, 8);
    // The new job is added and run in the same command.
    CliResult now = Run({"add", "copy", src + "/now", "--target", out, "--run"});
    ASSERT_EQ(now.status, 0) << now.err;
    EXPECT_TRUE(Exists(out + "/now/b"));
    // Exists of out/waiting being false shows the earlier job did not run.
    EXPECT_FALSE(Exists(out + "/waiting")) << "only the new job runs";
    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), 2u);
    // List order is order of adding: the waiting job first, the job that ran second.
    EXPECT_EQ(rows[0]["id"], waiting);
    EXPECT_EQ(rows[0]["status"], "Scheduled");
    EXPECT_EQ(rows[1]["status"], "Finished");

    // kill -9 as soon as the id is out: the job is in the saved list and
    // `run` carries it out.
    WriteBigFile(src + "/big.bin", 256);
    // add --run in the background, so it can be killed once it has printed the id.
    pid_t pid =
        Spawn({"--data-dir", data, "add", "copy", src + "/big.bin", "--target", out, "--run"},
              dir / "add.out", dir / "add.err");
    std::string id;
    // Polls add.out up to 20000 times at 500 µs, about ten seconds, until it holds 9 bytes: the
    // 8-character id and its newline.
    for (int i = 0; i < 20000 && id.size() < 9; ++i) {
        id = ReadFile(dir / "add.out");
        if (id.size() < 9) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGKILL);
    // If the copy finished before the signal, the status is not 128 + SIGKILL and the state check
    // below is skipped.
    const int killed = Wait(pid);
    ASSERT_EQ(id.size(), 9u) << ReadFile(dir / "add.err");
    // Drops the newline, leaving the id.
    id.resize(8);
    auto job = nlohmann::json::parse(Run({"show", id, "--json"}).out);
    // A job killed mid-run is still SCHEDULED in the saved list.
    if (killed == 128 + SIGKILL) EXPECT_EQ(job["state"], "SCHEDULED");
    // This run carries out both the killed copy and the job that was waiting all along.
    CliResult finish = Run({"run"});
    ASSERT_EQ(finish.status, 0) << finish.err;
    EXPECT_TRUE(SameContents(out + "/big.bin", src + "/big.bin"));
    EXPECT_TRUE(Exists(out + "/waiting/a"));
    EXPECT_EQ(nlohmann::json::parse(Run({"show", id, "--json"}).out)["state"], "FINISHED");
}

// Modification times of every file below root, to see that nothing was written.
std::map<std::string, int64_t> Mtimes(const std::string& root) {
    // Keys are full path strings, values are modification times in nanoseconds; the recursive
    // iterator also yields folders, so they are compared too.
    std::map<std::string, int64_t> times;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        times[entry.path().string()] = MtimeNs(entry.path().string());
    return times;
}

// While another process holds the lock, list and show read the last saved list and say who owns
// it, and every command that would change the list is refused without writing anything.
TEST_F(Cli, ListAndShowReadTheLastSaveWhileAnotherProcessOwnsTheList) {
    WriteFile(src + "/a", "a");
    // A New job, so the list has a row and nothing runs it.
    const std::string id = Run({"add", "delete", src + "/a", "--new"}).out.substr(0, 8);
    // The test process takes the lock itself, so the program finds the list owned by the test's
    // process id.
    CProcessLock lock;
    int64_t owner = 0;
    std::string error;
    // TryAcquire fills owner and error; only its return is checked here.
    ASSERT_TRUE(lock.TryAcquire(data + "/Kestrovane.lock", &owner, &error));
    // Contents and times of the data folder, to show below that no refused command wrote a file.
    const auto contents = Snapshot(data);
    const auto times = Mtimes(data);
    // The text the program uses to name the owner, built from this process's id.
    const std::string ownerText = "process id " + std::to_string(ProcessId());

    // list still prints the job, and stderr names the owner, says the list is read-only as saved
    // and gives its age in seconds.
    CliResult list = Run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(id), std::string::npos) << list.out;
    EXPECT_NE(list.err.find(ownerText), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("read-only as saved"), std::string::npos) << list.err;
    EXPECT_NE(list.err.find(" s ago"), std::string::npos) << list.err;
    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], "New");
    CliResult show = Run({"show", id, "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(nlohmann::json::parse(show.out)["state"], "NEW");
    // Reading a job's error list also works while the lock is held elsewhere.
    EXPECT_EQ(Run({"show", "1", "--errors"}).status, 0);

    // Commands that change the list are refused, naming the owner.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "delete", src, "--new"},
          {"delete", id, "--yes"},
          {"start", id},
          {"run"},
          {"up", "1"}}) {
        SCOPED_TRACE(args[0]);
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(data), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(ownerText), std::string::npos) << r.err;
    }
    // Not one file in the data folder has a new content or a new modification time after the
    // refusals, the lock file included.
    EXPECT_EQ(Snapshot(data), contents);
    EXPECT_EQ(Mtimes(data), times);
    // The refused delete job removed nothing from the source tree.
    EXPECT_TRUE(Exists(src + "/a"));

    // Once the lock is released, list prints no note on stderr, and delete goes through.
    lock.Release();
    EXPECT_EQ(Run({"list"}).err, "");
    EXPECT_EQ(Run({"delete", id, "--yes"}).status, 0);
}

// Modification times of the data folder's files, less the lock, which every
// command that opens the list writes its process id into.
std::map<std::string, int64_t> DataMtimes(const std::string& data) {
    // The keys come from recursive_directory_iterator as data + "/" + name, so this exact string
    // matches the lock file's key when data has no trailing slash.
    std::map<std::string, int64_t> times = Mtimes(data);
    times.erase(data + "/Kestrovane.lock");
    return times;
}

// A catalogue that the system fails to read (a folder in its place gives
// EISDIR; a mode of 000 gives EACCES to a user who is not root) fails every
// command with the path and the reason, prints no list and changes nothing:
// no file is set aside, renamed or written, and once it reads again the list
// is whole.
TEST_F(Cli, AnUnreadableCatalogueFailsEveryCommandAndChangesNothing) {
    WriteFile(src + "/a", "a");
    const std::string id = Run({"add", "delete", src + "/a", "--new"}).out.substr(0, 8);
    const std::string catalogue = data + "/Kestrovane.xml";
    // The catalogue text, compared again after each undo.
    const std::string saved = ReadFile(catalogue);
    ASSERT_NE(saved.find(id), std::string::npos);
    // Each case makes the catalogue unreadable and then puts it back; reason is the system's error
    // text expected in the message.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"a folder in its place",
         [&] {
             // The real catalogue is moved outside the data folder, to dir/kept.xml, so it is
             // neither counted in the times nor touched by the commands.
             ASSERT_EQ(::rename(catalogue.c_str(), (dir / "kept.xml").c_str()), 0);
             // Writing a file under the catalogue's path leaves a folder there.
             WriteFile(catalogue + "/inside", "x");
         },
         [&] {
             // ASSERT_EQ inside a lambda returns from the lambda alone, so a failed rename is
             // reported and the loop still goes on.
             std::filesystem::remove_all(catalogue);
             ASSERT_EQ(::rename((dir / "kept.xml").c_str(), catalogue.c_str()), 0);
         },
         "Is a directory"},
    };
    // Root is not refused by mode 000, so that case only exists for other users.
    if (::geteuid() != 0) {
        cases.push_back({"no permission", [&] { ASSERT_EQ(::chmod(catalogue.c_str(), 0), 0); },
                         [&] { ASSERT_EQ(::chmod(catalogue.c_str(), 0600), 0); },
                         "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // Taken after make, so the changes make itself causes are not counted against the
        // commands.
        const auto times = DataMtimes(data);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                                     {"list", "--json"},
                                                     {"show", id},
                                                     {"add", "delete", src + "/a", "--new"},
                                                     {"run"},
                                                     {"delete", id, "--yes"},
                                                     {"pause", id}}) {
            SCOPED_TRACE(args[0]);
            CliResult r = Run(args);
            // A read failure is status 1 for each command, including those that would only read.
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("The job list " + catalogue + " could not be read: " + c.reason),
                      std::string::npos)
                << r.err;
        }
        // No command wrote any file in the data folder, the lock file apart.
        EXPECT_EQ(DataMtimes(data), times);
        // No file named with "unreadable" appears: that is the set-aside name for a damaged
        // catalogue, and an unreadable one must not be set aside.
        for (const auto& entry : std::filesystem::directory_iterator(data))
            EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos)
                << entry.path();
        c.undo();
        // After undo the catalogue is the same text as before, and list shows the one job again.
        EXPECT_EQ(ReadFile(catalogue), saved);
        CliResult list = Run({"list", "--json"});
        ASSERT_EQ(list.status, 0) << list.err;
        auto rows = nlohmann::json::parse(list.out);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["id"], id);
    }
}

// A catalogue that reads but does not parse is set aside, and the command
// that found it says where on stderr and fails without doing anything else;
// the next command works on the empty list.
TEST_F(Cli, ADamagedCatalogueIsSetAsideAndTheCommandSaysSo) {
    WriteFile(src + "/a", "a");
    // XML cut off in the middle of a tag, so the file reads but does not parse.
    const std::string damaged = "<jobs><job><id>LOST0001</id><state>SCHEDU";
    WriteFile(data + "/Kestrovane.xml", damaged);
    // The first command to meet the damage fails with 1, and prints nothing on stdout.
    CliResult added = Run({"add", "delete", src + "/a", "--new"});
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.out, "");
    // The set-aside name starts with this prefix; what follows "unreadable-" is not fixed, so the
    // path is taken from the message.
    const std::string said = "set aside as " + data + "/Kestrovane.xml.unreadable-";
    const size_t at = added.err.find(said);
    ASSERT_NE(at, std::string::npos) << added.err;
    EXPECT_NE(added.err.find("is damaged"), std::string::npos) << added.err;
    EXPECT_NE(added.err.find("nothing else was done"), std::string::npos) << added.err;
    // The set-aside path runs from after "set aside as " to the next space.
    const size_t start = at + std::string("set aside as ").size();
    const std::string aside = added.err.substr(start, added.err.find(' ', start) - start);
    // The set-aside file keeps the damaged bytes unchanged, and the catalogue itself is gone.
    EXPECT_EQ(ReadFile(aside), damaged);
    EXPECT_FALSE(Exists(data + "/Kestrovane.xml"));

    // The next command finds no catalogue and works on an empty list without a word on stderr.
    CliResult list = Run({"list", "--json"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(nlohmann::json::parse(list.out).size(), 0u);
    ASSERT_EQ(Run({"add", "delete", src + "/a", "--new"}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json"}).out).size(), 1u);
    // Later saves leave the set-aside file as it was.
    EXPECT_EQ(ReadFile(aside), damaged);

    // `list` that finds the damage fails the same way and prints no list.
    WriteFile(data + "/Kestrovane.xml", "garbage");
    // list fails with 1 too, prints no table and gives the same message.
    list = Run({"list"});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_NE(list.err.find(said), std::string::npos) << list.err;
}

// kill -9 during `run`: the jobs that finished before it are Finished in the
// list at once, not Scheduled until a save timer that never came, so the
// next `run` carries out only what was left.
TEST_F(Cli, KillDuringRunKeepsTheJobsThatFinished) {
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        const std::string folder = src + "/small" + std::to_string(i);
        WriteFile(folder + "/f", "x");
        // Each small job is one folder with one file, added Scheduled in this order.
        ids.push_back(Run({"add", "copy", folder, "--target", out}).out.substr(0, 8));
    }
    // 512 MiB as the last job, so it is still copying when the kill comes.
    WriteBigFile(src + "/big.bin", 512);
    const std::string big =
        Run({"add", "copy", src + "/big.bin", "--target", out}).out.substr(0, 8);
    pid_t pid = Spawn({"--data-dir", data, "run"}, dir / "run.out", dir / "run.err");
    // Counts the "  Finished  " report lines run has printed so far; searching again from at + 1
    // counts each one once.
    auto finishedLines = [&] {
        const std::string text = ReadFile(dir / "run.out");
        int n = 0;
        for (size_t at = text.find("  Finished  "); at != std::string::npos;
             at = text.find("  Finished  ", at + 1))
            ++n;
        return n;
    };
    // Polls up to 60000 times at 500 µs, about 30 seconds, for the four small jobs to report.
    for (int i = 0; i < 60000 && finishedLines() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    ::kill(pid, SIGKILL);
    // The status must be 128 + SIGKILL, so the run was still busy with the large copy when it was
    // killed.
    ASSERT_EQ(Wait(pid), 128 + SIGKILL) << ReadFile(dir / "run.err");
    // Exactly four lines, so the large job had not finished.
    ASSERT_EQ(finishedLines(), 4) << ReadFile(dir / "run.out");

    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), 5u);
    // The rows are in the order the jobs were added, and each of the first four is Finished.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]["id"], ids[i]);
        EXPECT_EQ(rows[i]["status"], "Finished");
    }
    // The large job that was cut short is still Scheduled.
    EXPECT_EQ(rows[4]["status"], "Scheduled");

    CliResult finish = Run({"run"});
    ASSERT_EQ(finish.status, 0) << finish.err;
    // The first small job does not appear in the next run's output, so it is not run again.
    EXPECT_EQ(finish.out.find(ids[0]), std::string::npos) << finish.out;
    EXPECT_NE(finish.out.find(big + "  Finished  100.0%"), std::string::npos) << finish.out;
    EXPECT_TRUE(SameContents(out + "/big.bin", src + "/big.bin"));
}

// Names whose bytes are not valid UTF-8 are shown in the JSON text fields with other bytes in
// their place, and their exact bytes are given in Base64 beside them.
TEST_F(Cli, JsonShowsNamesThatAreNotUtf8WithTheirExactBytes) {
    // The bytes 0xff and 0xfe make this name invalid UTF-8.
    const std::string bad = src + "/bad\xff\xfe name";
    WriteFile(bad, "x");
    WriteFile(src + "/caf\xc3\xa9", "valid UTF-8 stays as it is");
    // One copy job with two sources.
    CliResult added = Run({"add", "copy", bad, src + "/caf\xc3\xa9", "--target", out});
    ASSERT_EQ(added.status, 0) << added.err;

    CliResult list = Run({"list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    auto rows = nlohmann::json::parse(list.out);
    ASSERT_EQ(rows.size(), 1u);
    const std::string shown = rows[0]["source_path"];
    // The text field holds the sequence written in this literal in place of each of the two
    // invalid bytes.
    EXPECT_NE(shown.find("bad\xEF\xBF\xBD\xEF\xBF\xBD name"), std::string::npos) << shown;
    // source_path_bytes is the exact path in Base64, present because the path is not valid UTF-8.
    ASSERT_TRUE(rows[0].contains("source_path_bytes"));
    EXPECT_NE(Base64Decode(rows[0]["source_path_bytes"].get<std::string>()).find(bad),
              std::string::npos);
    // The target is valid UTF-8, so there is no target_path_bytes.
    EXPECT_FALSE(rows[0].contains("target_path_bytes"));
    // The table, unlike the JSON, prints the name's raw bytes.
    EXPECT_NE(Run({"list"}).out.find(bad), std::string::npos) << "the table prints the bytes";

    CliResult show = Run({"show", "1", "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    auto job = nlohmann::json::parse(show.out);
    // sources_bytes has one entry per source, the valid one included.
    ASSERT_EQ(job["sources_bytes"].size(), 2u);
    EXPECT_EQ(Base64Decode(job["sources_bytes"][0].get<std::string>()), bad);
    EXPECT_EQ(Base64Decode(job["sources_bytes"][1].get<std::string>()), src + "/caf\xc3\xa9");
    // A valid UTF-8 name stays as it is in the text field.
    EXPECT_EQ(job["sources"][1], src + "/caf\xc3\xa9");

    // After the run the last file and error fields carry such names too.
    ASSERT_EQ(Run({"run"}).status, 0);
    // The copy has the exact invalid name.
    EXPECT_EQ(ReadFile(out + "/bad\xff\xfe name"), "x");
    // After the run, list and show still print JSON and end with 0.
    EXPECT_EQ(Run({"list", "--json"}).status, 0);
    EXPECT_EQ(Run({"show", "1", "--json"}).status, 0);
}

// A run that goes on after errors tells afterwards which files failed.
TEST_F(Cli, RunWithoutAbortKeepsEveryFailedItemForShowErrors) {
    // locked/x and locked/y sit in one folder that cannot be created on the target.
    for (const char* name : {"ok", "locked/x", "locked/y"}) WriteFile(src + "/" + name, name);
    // Shadows the fixture's out with the same value.
    const std::string out = dir / "out";
    // A plain file where the copy of folder locked must go, so creating that folder fails.
    WriteFile(out + "/src/locked", "a file where the folder must go");
    const std::string id =
        Run({"add", "copy", src, "--target", out, "--no-abort", "--new"}).out.substr(0, 8);
    // start runs the job; it ends with 1 because some items failed.
    EXPECT_EQ(Run({"start", id}).status, 1);
    CliResult text = Run({"show", id, "--errors"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Each error line is the path, a tab and the message; the locked folder is named by its source
    // path.
    EXPECT_NE(text.out.find(src + "/locked\t"), std::string::npos) << text.out;
    // The file that did not depend on the blocked folder was still copied.
    EXPECT_EQ(ReadFile(out + "/src/ok"), "ok");
    // The list tells it too: its state and its last error.
    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], "Finished with errors");
    // The list's last_error names the target path that could not be made.
    EXPECT_NE(rows[0]["last_error"].get<std::string>().find(out + "/src/locked"), std::string::npos)
        << rows[0]["last_error"];

    // A restart starts a fresh list.
    std::remove((out + "/src/locked").c_str());
    // A restart starts a new run, so the old error list is emptied.
    EXPECT_EQ(Run({"restart", id, "--yes"}).status, 0);
    EXPECT_EQ(Run({"show", id, "--errors"}).out, "");
}

// show --errors reads the job's error log; the test writes entries straight into the log and
// checks both output forms.
TEST_F(Cli, ShowErrorsListsTheFailedItemsOfTheLatestRun) {
    WriteFile(src + "/a", "a");
    const std::string id = Run({"add", "delete", src + "/a", "--new"}).out.substr(0, 8);
    // A job without a log gives empty text, and JSON gives an empty array and a newline.
    CliResult none = Run({"show", id, "--errors"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(Run({"show", id, "--errors", "--json"}).out, "[]\n");

    // A plain path, one with a newline and a backslash, and one with a byte that is not valid
    // UTF-8.
    const std::vector<JobErrorEntry> entries = {
        {src + "/locked.txt", "Permission denied " + src + "/locked.txt"},
        {src + "/two\nlines\\x", "Input/output error"},
        {src + "/bad\xff", "No space left on device"},
    };
    // The log is written at the path PathFor gives for this data folder and id, which is where
    // show reads it.
    CJobErrorLog log(IFileSystem::Default(), CJobErrorLog::PathFor(data, id));
    for (const JobErrorEntry& e : entries) ASSERT_TRUE(log.Append(e.path, e.message).ok());

    CliResult text = Run({"show", id, "--errors"});
    ASSERT_EQ(text.status, 0) << text.err;
    // In the text form a newline in a path becomes \n and a backslash is doubled, so each entry
    // stays on one line, while the invalid byte is printed raw.
    EXPECT_EQ(text.out, src + "/locked.txt\tPermission denied " + src + "/locked.txt\n" + src +
                            "/two\\nlines\\\\x\tInput/output error\n" + src +
                            "/bad\xff\tNo space left on device\n");

    CliResult json = Run({"show", "1", "--errors", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    auto list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 3u);
    // JSON keeps the exact text for a valid UTF-8 path and adds path_bytes only for an invalid
    // one.
    EXPECT_EQ(list[1]["path"], entries[1].path);
    EXPECT_EQ(list[1]["message"], entries[1].message);
    EXPECT_FALSE(list[1].contains("path_bytes"));
    EXPECT_EQ(Base64Decode(list[2]["path_bytes"].get<std::string>()), entries[2].path);

    // Deleting the job deletes its error list.
    ASSERT_EQ(Run({"delete", id, "--yes"}).status, 0);
    // Deleting the job removes its log file too.
    EXPECT_FALSE(Exists(CJobErrorLog::PathFor(data, id)));
}

// A source inside another source, or one equal to another, is dropped with a note on stderr; a
// name that merely starts like another is kept.
TEST_F(Cli, NestedSourcesAreDroppedAndSaidSo) {
    WriteFile(src + "/sub/a", "a");
    // src2 starts with the characters of src but is not inside it, so the check must compare whole
    // path components.
    WriteFile(src + "2/b", "b");  // a sibling whose name starts like src
    // src/sub lies inside src, src/sub/.. is the same folder as src, and src2 stands apart.
    CliResult added = Run(
        {"add", "copy", src + "/sub", src, src + "2", src + "/sub/..", "--target", out, "--new"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_NE(added.err.find("Dropped " + src + "/sub: it lies inside " + src +
                             ", which is already a source"),
              std::string::npos)
        << added.err;
    EXPECT_NE(added.err.find("Dropped " + src + ": it is already a source"), std::string::npos)
        << added.err;
    auto job = nlohmann::json::parse(Run({"show", "1", "--json"}).out);
    // The kept sources stay in the order given: src, then src2.
    EXPECT_EQ(job["sources"], nlohmann::json::array({src, src + "2"}));
}

// Options that would do nothing for the chosen operation, or that contradict each other, are
// refused with status 2 and a message naming them.
TEST_F(Cli, OptionCombinationsThatDoNothingAreRefused) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(src + "/a", "a");
    WriteFile(dir / "pw", "pw\n");
    const std::string pw = dir / "pw";
    struct Case {
        // Each case is put after "add" in the loop below.
        std::vector<std::string> args;  // after "add"
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"delete", src, "--sync"}, "--sync is used only by copy and move (with --target)"},
        {{"copy", src, "--sync"}, "copy needs --target"},
        {{"compress", src, "--backup", dir.path()}, "--backup is not used by compress"},
        {{"decompress", src, "--backup", dir.path()}, "--backup is not used by compress"},
        {{"shrink", src, "--no-files", "--no-subfolders"}, "leave nothing to shrink"},
        {{"shrink", src, "--no-files", "--resolve-conflicts"}, "--no-files turns off"},
        {{"delete", src, "--no-files"}, "--no-files is used only by shrink"},
        {{"rename", src, "--name-template", "A_<#>", "--keep-name", "--ext-template", "x"},
         "drop one of them"},
        {{"rename", src, "--keep-name"}, "add --ext-template"},
        {{"rename", src, "--name-template", "A_<#>", "--no-rename-files"}, "add --rename-folders"},
        {{"rename", src, "--name-template", "A_<#>", "--rename-source-folders"},
         "--rename-source-folders needs --rename-folders"},
        {{"rename", src, "--name-template", "A_<#>", "--rename-unmatched"}, "needs --reference"},
        {{"rename", src, "--name-template", "A_<#>", "--reference", "<*>", "--rename-unmatched"},
         "add <@1>"},
        {{"rename", src, "--name-template", "A", "--numbering", "global"},
         "--numbering needs a serial number"},
        {{"rename", src, "--keep-name", "--ext-template", "<@.>", "--numbering", "top"},
         "--numbering needs a serial number"},
        {{"rename", src, "--name-template", "A_<#>", "--resolve-conflicts",
          "--no-resolve-conflicts"},
         "exclude each other"},
        {{"delete", src, "--numbering", "global"}, "used only by rename"},
        {{"delete", src, "--order", "size"}, "--order and --descending are used only by rename"},
        {{"copy", src, "--target", out, "--descending"}, "are used only by rename"},
        {{"rename", src, "--name-template", "A", "--order", "size"},
         "set the order of serial numbers"},
        {{"rename", src, "--keep-name", "--ext-template", "x", "--descending"},
         "set the order of serial numbers"},
        {{"encrypt-name", src, "--password-file", pw, "--no-rename-folders",
          "--rename-source-folders"},
         "drop one of them"},
        {{"decompress", src, "--size", "10"}, "used only by compress"},
        {{"decompress", src, "--level", "2"}, "used only by compress"},
        {{"copy", src, "--target", out, "--no-root-folder"}, "used only by compress"},
        {{"compress", src, "--root-folder"}, "used only by decompress"},
        {{"compress", src, "--with-password"}, "used only by decompress"},
        {{"compress", src, "--password-file", pw}, "--password-file needs --encrypt"},
        {{"decompress", src, "--password-file", pw}, "--password-file needs --with-password"},
        {{"clean", src, "--password-file", pw}, "--password-file is used only by"},
        {{"clean", src, "--identifier", "x"}, "--identifier is used only by"},
        {{"clean", src, "--preview"}, "used only by copy, move, delete and rename"},
        {{"delete", src, "--no-space-check"}, "used only by copy and move"},
        {{"copy", src, "--target", out, "--preview", "--no-space-check"}, "would not be used"},
        {{"copy", src, "--target", out, "--preview", "--run"}, "adds no job"},
        {{"rename", src, "--name-template", "A_<#>", "--preview", "--run"}, "adds no job"},
        {{"clean", src, "--trash"}, "--trash applies to jobs that delete or replace files"},
        {{"rename", src, "--name-template", "A_<#>", "--trash"}, "not RENAME"},
    };
    // The list as it was before all the cases; none of them may change it.
    const std::string before = Catalogue();
    for (const Case& c : cases) {
        std::vector<std::string> args = {"add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        CliResult r = Run(args);
        // Every refusal here is a usage error, status 2.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(Catalogue(), before);
    // --resolve-conflicts on rename is its default, not a refusal.
    CliResult rename =
        Run({"add", "rename", src, "--name-template", "A_<#>", "--resolve-conflicts", "--new"});
    EXPECT_EQ(rename.status, 0) << rename.err;
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// --verify: refused with the operations it fits where the job writes no
// copies; on a copy the files are read back and counted as verified, and
// the list and show tell so.
TEST_F(Cli, VerifiedCopyCountsItsFilesAndVerifyIsRefusedWhereNothingIsWritten) {
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.bin", std::string(70000, 'b'));
    WriteFile(dir / "pw", "pw\n");
    const std::string before = Catalogue();
    // Five operations that refuse --verify; --verify goes last on each command line.
    const std::vector<std::vector<std::string>> refused = {
        {"delete", src},
        {"clean", src},
        {"shrink", src},
        {"encrypt", src, "--password-file", dir / "pw"},
        {"encrypt-name", src, "--password-file", dir / "pw"}};
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> command = {"add"};
        command.insert(command.end(), args.begin(), args.end());
        command.push_back("--verify");
        CliResult r = Run(command);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("--verify is used only by copy, move, compress and decompress"),
                  std::string::npos)
            << r.err;
    }
    // None of the refusals added a job.
    EXPECT_EQ(Catalogue(), before);

    CliResult added = Run({"add", "copy", src, "--target", out, "--verify", "--run"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(Snapshot(out + "/src"), Snapshot(src));
    CliResult list = Run({"list"});
    // The list line gains "; 2 verified" after the counts of files and folders.
    EXPECT_NE(list.out.find("Copy 2 files, 2 folders; 2 verified"), std::string::npos) << list.out;
    CliResult show = Run({"show", "1", "--json"});
    auto job = nlohmann::json::parse(show.out);
    EXPECT_EQ(job["status"]["verified"], 2);
    // --verify adds 0x8000 to the 0x400 a plain copy gets.
    EXPECT_EQ(job["flags"], 0x400 | 0x8000);
    EXPECT_NE(Catalogue().find("<verified>2</verified>"), std::string::npos);
}

// The rename preview lists old and new names without touching the tree; applying its lines by hand
// to the old tree gives exactly what the run makes.
TEST_F(Cli, RenamePreviewShowsWhatTheRunDoes) {
    // Three top-level files, one with an upper-case extension, and one more in sub.
    for (const char* f : {"b.jpg", "a.jpg", "c.JPG"}) WriteFile(src + "/" + f, f);
    WriteFile(src + "/sub/d.jpg", "d.jpg");
    const auto before = Snapshot(src);
    const std::vector<std::string> options = {
        "--name-template", "Pic_<##>", "--numbering", "global", "--ext-template", "<@.:Lowercase>"};
    std::vector<std::string> preview = {"add", "rename", src, "--preview"};
    preview.insert(preview.end(), options.begin(), options.end());
    CliResult shown = Run(preview);
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The preview changed no file and created no catalogue.
    EXPECT_EQ(Snapshot(src), before);
    EXPECT_FALSE(Exists(data + "/Kestrovane.xml"));  // no job was added

    // Apply the preview's lines by hand to the old tree and compare with the run.
    std::map<std::string, std::string> expected;
    // Built from the preview: old path relative to src, mapped to the new path relative to src.
    std::map<std::string, std::string> renamed;  // old relative path -> new relative path
    std::istringstream lines(shown.out);
    std::string line;
    // Each preview line is the old full path, " -> ", and the new bare name.
    while (std::getline(lines, line)) {
        size_t arrow = line.find(" -> ");
        ASSERT_NE(arrow, std::string::npos) << line;
        // Cuts the leading src and "/" off the old path.
        std::string oldRel = line.substr(src.size() + 1, arrow - src.size() - 1);
        // Example: for src/sub/d.jpg -> Pic_04.jpg, oldRel is sub/d.jpg, folder is sub/ and the
        // mapped path is sub/Pic_04.jpg.
        std::string folder =
            oldRel.find('/') == std::string::npos ? "" : oldRel.substr(0, oldRel.rfind('/') + 1);
        renamed[oldRel] = folder + line.substr(arrow + 4);
    }
    // Four lines: every file gets a new name.
    EXPECT_EQ(renamed.size(), 4u);
    // Entries without a preview line keep their path; the others move to the path the preview
    // gave.
    for (const auto& [rel, contents] : before) {
        auto it = renamed.find(rel);
        expected[it == renamed.end() ? rel : it->second] = contents;
    }
    std::vector<std::string> add = {"add", "rename", src, "--run"};
    add.insert(add.end(), options.begin(), options.end());
    CliResult run = Run(add);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Snapshot(src), expected);
    // With global numbering, the one file in the sub-folder takes the last number, 04.
    EXPECT_TRUE(Exists(src + "/sub/Pic_04.jpg"));  // the sub-folder's file comes last
}

// The order of numbering is stored with the job, shown by `show`, and the
// preview marks the files that have no date taken.
TEST_F(Cli, RenameOrderIsStoredShownAndPreviewed) {
    WriteFile(src + "/old", "old");
    WriteFile(src + "/new", "new");
    // About 1.0e9 seconds after the epoch, written in nanoseconds.
    SetMtimeNs(src + "/old", 1000000000LL * 1000000000);
    // About 1.7e9 seconds, so this file is the newer one.
    SetMtimeNs(src + "/new", 1000000000LL * 1700000000);
    const std::vector<std::string> options = {"--name-template", "N<#>", "--order", "taken",
                                              "--descending"};
    std::vector<std::string> preview = {"add", "rename", src, "--preview"};
    preview.insert(preview.end(), options.begin(), options.end());
    CliResult shown = Run(preview);
    ASSERT_EQ(shown.status, 0) << shown.err;
    // Descending order by date taken, with the modification time standing in for the date, puts
    // new first as N1.
    EXPECT_EQ(shown.out, src + "/new -> N1\t(no date taken: modification time used)\n" + src +
                             "/old -> N2\t(no date taken: modification time used)\n");

    std::vector<std::string> add = {"add", "rename", src, "--new"};
    add.insert(add.end(), options.begin(), options.end());
    CliResult added = Run(add);
    ASSERT_EQ(added.status, 0) << added.err;
    // The order is stored in the catalogue under rename_order.
    EXPECT_NE(Catalogue().find("<rename_order>taken</rename_order>"), std::string::npos);
    CliResult show = Run({"show", "1", "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    auto job = nlohmann::json::parse(show.out);
    EXPECT_EQ(job["rename_order"], "taken");
    EXPECT_EQ(job["rename_descending"], true);
}

// Malformed templates and values are refused with status 2 when the job is added.
TEST_F(Cli, RenameTemplatesAreCheckedWhenTheJobIsAdded) {
    WriteFile(src + "/a", "a");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--name-template", "File_<###"}, "Invalid format for name template."},
        {{"--keep-name", "--ext-template", "<@x>"}, "Invalid format for extension template."},
        {{"--name-template", "<@1>", "--reference", "<*"},
         "Invalid format for reference template."},
        {{"--ext-template", "txt"}, "Invalid format for name template."},  // no name template
        {{"--numbering", "sometimes"}, "--numbering takes folders, top or global"},
        {{"--name-template", "<$week>_<#>"}, "Invalid format for name template."},
        {{"--name-template", "A_<#>", "--order", "date"},
         "--order takes name, modified, size, taken"},
    };
    // Each case follows "add rename src".
    for (const Case& c : cases) {
        std::vector<std::string> args = {"add", "rename", src};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A rename option on a delete job is refused too.
    CliResult wrong = Run({"add", "delete", src, "--name-template", "x"});
    EXPECT_EQ(wrong.status, 2);
    // No case created a catalogue.
    EXPECT_FALSE(Exists(data + "/Kestrovane.xml"));
}

// Compress and decompress options set the flags, from_level and archive_size stored with the job.
TEST_F(Cli, CompressAndDecompressOptionsSetTheJob) {
    struct Case {
        std::vector<std::string> args;
        int flags;
        int fromLevel;
        int archiveSize;
    };
    // By these rows compress defaults to flags 0xC00, level 1 and size 200; --level 0, --size 50
    // and --no-root-folder give 0x400, 0 and 50; --root-folder on decompress turns 0x400 into
    // 0x1400; --encrypt turns compress's 0xC00 into 0x2C00.
    const Case cases[] = {
        {{"compress"}, 0xC00, 1, 200},
        {{"compress", "--level", "0", "--size", "50", "--no-root-folder"}, 0x400, 0, 50},
        {{"decompress"}, 0x400, 1, 200},
        {{"decompress", "--root-folder"}, 0x1400, 1, 200},
        {{"compress", "--encrypt", "--password-file", dir / "pw"}, 0x2C00, 1, 200},
    };
    // The password file is written here, before the first Run reads it.
    WriteFile(dir / "pw", "pw\n");
    // Each case adds one job, so the nth case's job is row n.
    int row = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The source and --new go after the options.
        args.insert(args.end(), {src, "--new"});
        CliResult added = Run(args);
        ASSERT_EQ(added.status, 0) << added.err;
        CliResult show = Run({"show", std::to_string(++row), "--json"});
        ASSERT_EQ(show.status, 0);
        auto job = nlohmann::json::parse(show.out);
        EXPECT_EQ(job["flags"], c.flags) << row;
        EXPECT_EQ(job["from_level"], c.fromLevel) << row;
        EXPECT_EQ(job["archive_size"], c.archiveSize) << row;
    }
}

// Bad archive options and a missing password are refused with status 2, and the list stays empty.
TEST_F(Cli, ArchiveOptionUsageErrorsChangeNothing) {
    const std::string passwordFile = dir / "password";
    WriteFile(passwordFile, "secret\n");
    const std::vector<std::vector<std::string>> cases = {
        {"add", "copy", src, "--target", out, "--level", "2"},
        {"add", "decompress", src, "--size", "10"},
        {"add", "compress", src, "--root-folder"},
        {"add", "compress", src, "--level", "-1"},
        {"add", "compress", src, "--size", "0"},
        {"add", "compress", src, "--password-file", passwordFile},
        // No password source: no file, no environment variable, no terminal.
        {"add", "compress", src, "--encrypt"},
        {"add", "decompress", src, "--with-password"},
        {"add", "compress", src, "--encrypt", "--password-file", dir / "missing"},
    };
    ::unsetenv("KESTROVANE_PASSWORD");
    // KESTROVANE_PASSWORD was unset just before, so the two cases with no password file have no
    // password source at all.
    for (const auto& args : cases) {
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 2) << args[1] << " " << args.back();
        EXPECT_FALSE(r.err.empty());
    }
    // No case added a job: the list is an empty array.
    EXPECT_EQ(Run({"list", "--json"}).out, "[]\n");
}

// An encrypted archive made with a password from a file is read back with the same password from
// the environment.
TEST_F(Cli, EncryptedArchiveRoundTripWithPasswordsFromAFileAndTheEnvironment) {
    WriteFile(src + "/A/a.txt", "alpha");
    WriteFile(src + "/A/sub/b.txt", "bravo");
    const std::string passwordFile = dir / "password";
    WriteFile(passwordFile, "s3cret\n");

    CliResult compress =
        Run({"add", "compress", src, "--encrypt", "--password-file", passwordFile, "--run"});
    ASSERT_EQ(compress.status, 0) << compress.err;
    // The catalogue never holds the password as plain text.
    EXPECT_EQ(Catalogue().find("s3cret"), std::string::npos);
    // The archive for folder A is written beside it as A.zip.
    ASSERT_TRUE(Exists(src + "/A.zip"));
    // AES entries, which unzip cannot read: 7z tests them.
    EXPECT_EQ(std::system(("7z t -ps3cret " + src + "/A.zip >/dev/null").c_str()), 0);

    // The archive is copied to a separate folder so that extracting it cannot mix with the source
    // tree.
    const std::string target = dir / "t";
    MakeDirs(target);
    std::filesystem::copy_file(src + "/A.zip", target + "/A.zip");
    ::setenv("KESTROVANE_PASSWORD", "s3cret", 1);
    CliResult extract =
        Run({"add", "decompress", target, "--with-password", "--root-folder", "--run"});
    ::unsetenv("KESTROVANE_PASSWORD");
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(ReadFile(target + "/A/A/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(target + "/A/A/sub/b.txt"), "bravo");
}

// A password that the job list cannot give back (a damaged or hand-edited
// list) reads back empty. An encrypting job then fails at its start with the
// reason instead of encrypting under the key of no password or writing plain
// archives, and a later start fails the same way.
TEST_F(Cli, AJobWhosePasswordWasLostFailsWithoutTouchingAFile) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(src + "/A/a.txt", "alpha");
    WriteFile(dir / "pw", "pw\n");
    const auto before = Snapshot(src);
    const std::vector<std::vector<std::string>> cases = {
        {"add", "encrypt", src, "--password-file", dir / "pw"},
        {"add", "compress", src, "--encrypt", "--password-file", dir / "pw"},
    };
    // Each case adds one job, so the row number follows the cases.
    int row = 0;
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        CliResult added = Run(args);
        ASSERT_EQ(added.status, 0) << added.err;
        ++row;
        std::string catalogue = Catalogue();
        // The first <password> element; the first case's job is the only one with a password when
        // the first edit is made.
        const size_t open = catalogue.find("<password>");
        ASSERT_NE(open, std::string::npos);
        const size_t close = catalogue.find("</password>", open);
        // open + 10 skips the 10 characters of "<password>", so only the stored value is replaced
        // by "damaged".
        catalogue.replace(open + 10, close - open - 10, "damaged");
        WriteFile(data + "/Kestrovane.xml", catalogue);

        for (const char* attempt : {"run", "start"}) {
            SCOPED_TRACE(attempt);
            CliResult run =
                std::string(attempt) == "run" ? Run({"run"}) : Run({"start", std::to_string(row)});
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            CliResult show = Run({"show", std::to_string(row), "--json"});
            auto job = nlohmann::json::parse(show.out);
            EXPECT_EQ(job["state"], "ERROR") << show.out;
            EXPECT_NE(job["status"]["last_error"].get<std::string>().find("has no password"),
                      std::string::npos)
                << show.out;
            // The source tree is byte for byte as before after each attempt.
            EXPECT_EQ(Snapshot(src), before);
        }
    }
}

// Sets an environment variable for the programs a test starts.
class ScopedEnv {
  public:
    // The 1 passed to setenv replaces any value already set.
    ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    // The variable is removed on destruction, not set back to an earlier value.
    ~ScopedEnv() { ::unsetenv(name_); }

  private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
};

// Files are encrypted with a password from the environment, a wrong password file changes nothing,
// and the right one gives back the plain tree.
TEST_F(Cli, EncryptAndDecryptWithThePasswordFromTheEnvironmentOrAFile) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(src + "/a.txt", "alpha");
    // 300000 bytes, more than four 64 KiB chunks.
    WritePatternFile(src + "/sub/b.bin", 300000, 2);
    const auto plain = Snapshot(src);
    {
        // A password with a byte outside ASCII and a space, set only for the add below.
        ScopedEnv password("KESTROVANE_PASSWORD", "p\xC3\xA4ss word");
        CliResult r = Run({"add", "encrypt", src, "--identifier", "Tax 2026", "--run"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string encrypted = ReadFile(src + "/sub/b.bin");
    // The authenticated format: 88 header bytes and a tag per 64 KiB chunk.
    ASSERT_EQ(encrypted.size(), 300000u + 88 + 5 * 16);
    // Bytes 16 to 31 hold the 8-byte identifier and 8 NUL bytes after it.
    EXPECT_EQ(encrypted.substr(16, 16), std::string("Tax 2026") + std::string(8, '\0'));
    EXPECT_EQ(Catalogue().find("p\xC3\xA4ss word"), std::string::npos) << "stored protected";

    WriteFile(dir / "wrong", "not it\n");
    // The wrong password ends the job with 1 and leaves the encrypted file as it was.
    CliResult wrong = Run({"add", "decrypt", src, "--password-file", dir / "wrong", "--run"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(ReadFile(src + "/sub/b.bin"), encrypted);

    // Only the first line of a password file is the password.
    WriteFile(dir / "pw", "p\xC3\xA4ss word\nsecond line is ignored\n");
    CliResult right = Run({"add", "decrypt", src, "--identifier", "Tax 2026", "--password-file",
                           dir / "pw", "--run"});
    ASSERT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(Snapshot(src), plain);
}

// Passwords and identifiers are checked at add: empty, missing, not UTF-8 or holding a NUL byte,
// or given to an operation that does not use them.
TEST_F(Cli, PasswordAndIdentifierAreChecked) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(src + "/a", "a");
    // The first line is empty, and the line after it is never read as the password.
    WriteFile(dir / "empty", "\nnot the first line\n");
    WriteFile(dir / "pw", "pw\n");
    // 0xE4 on its own is not valid UTF-8.
    WriteFile(dir / "latin1", "p\xE4ss\n");
    // The length argument keeps the NUL byte inside the string.
    WriteFile(dir / "nul", std::string("p\0ss\n", 5));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"add", "encrypt", src, "--password-file", dir / "empty"},
         "Please enter a valid password. Empty password is not allowed."},
        {{"add", "decrypt", src, "--password-file", dir / "missing"}, "No such file or directory"},
        {{"add", "copy", src, "--target", out, "--identifier", "x"}, "used only by encrypt"},
        {{"add", "delete", src, "--password-file", dir / "pw"}, "used only by encrypt"},
        // What the job list cannot keep would be lost on the way to the run.
        {{"add", "encrypt", src, "--password-file", dir / "latin1"}, "not UTF-8"},
        {{"add", "decrypt", src, "--password-file", dir / "latin1"}, "not UTF-8"},
        {{"add", "encrypt-name", src, "--password-file", dir / "latin1"}, "not UTF-8"},
        {{"add", "compress", src, "--encrypt", "--password-file", dir / "latin1"}, "not UTF-8"},
        {{"add", "decompress", src, "--with-password", "--password-file", dir / "latin1"},
         "not UTF-8"},
        {{"add", "encrypt", src, "--password-file", dir / "nul"}, "NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // No case created a catalogue.
    EXPECT_FALSE(Exists(data + "/Kestrovane.xml"));
}

// The identifier fills a 15-byte field of the file header, so the limit is
// 15 bytes of UTF-8, whatever the characters.
TEST_F(Cli, IdentifierTakesAtMostFifteenBytes) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(src + "/a", "a");
    WriteFile(dir / "pw", "pw\n");
    const std::string a2 = "\xC3\x84";             // Ä, two bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    auto repeat = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    struct Case {
        std::string identifier;
        bool accepted;
    };
    // Worked through: 15 ASCII bytes pass and 16 fail; 7 two-byte letters and one x are 15 bytes
    // and pass; 8 letters are 16 bytes; 15 letters are 30 bytes; "abc" and three four-byte signs
    // are 15 bytes, while "abcd" with them is 16.
    const Case cases[] = {
        {"0123456789abcde", true},
        {"0123456789abcdef", false},
        {repeat(a2, 7) + "x", true},
        {repeat(a2, 8), false},
        {repeat(a2, 15), false},
        {"abc" + repeat(smile, 3), true},
        {"abcd" + repeat(smile, 3), false},
    };
    // Counts only accepted cases, since only they add rows.
    int added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        CliResult r = Run({"add", "encrypt", src, "--password-file", dir / "pw", "--identifier",
                           c.identifier, "--new"});
        EXPECT_EQ(r.status, c.accepted ? 0 : 2) << r.err;
        if (c.accepted) {
            ++added;
            auto job = nlohmann::json::parse(Run({"show", std::to_string(added), "--json"}).out);
            // The stored identifier is the same bytes as given.
            EXPECT_EQ(job["identifier"], c.identifier);
        } else {
            EXPECT_NE(r.err.find("at most 15 bytes"), std::string::npos) << r.err;
        }
    }
}

// Folder and conflict options set the flags of name encryption jobs, for both directions; clashing
// folder options are usage errors, and encrypt refuses all three.
TEST_F(Cli, NameOptionsSetTheJobFlags) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(dir / "pw", "pw\n");
    struct Case {
        std::vector<std::string> options;
        int flags;  // or -1 for a usage error
    };
    // From the rows: the default and --rename-folders both give 0x408, --no-rename-folders with
    // --resolve-conflicts gives 0x500, and --rename-source-folders with --no-abort gives 0x208.
    const Case cases[] = {
        {{}, 0x408},
        {{"--rename-folders"}, 0x408},
        {{"--no-rename-folders", "--resolve-conflicts"}, 0x500},
        {{"--rename-source-folders", "--no-abort"}, 0x208},
        {{"--rename-folders", "--no-rename-folders"}, -1},
        {{"--no-rename-folders", "--rename-source-folders"}, -1},
    };
    // Runs across both operations; refused cases add no row, so the continue comes before the
    // increment.
    int row = 0;
    for (const char* operation : {"encrypt-name", "decrypt-name"}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = {"add",   operation,         src,
                                             "--new", "--password-file", dir / "pw"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            CliResult r = Run(args);
            if (c.flags < 0) {
                EXPECT_EQ(r.status, 2) << r.err;
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            CliResult show = Run({"show", std::to_string(++row), "--json"});
            ASSERT_EQ(show.status, 0);
            EXPECT_EQ(nlohmann::json::parse(show.out)["flags"], c.flags) << row;
        }
    }
    for (const char* option :
         {"--no-rename-folders", "--rename-folders", "--rename-source-folders"}) {
        SCOPED_TRACE(option);
        CliResult r = Run({"add", "encrypt", src, "--password-file", dir / "pw", option});
        EXPECT_EQ(r.status, 2);
    }
}

// --unverified is kept with the job, so a later `run` still has it, and is
// what lets decrypt-name rename names that no header file governs.
TEST_F(Cli, DecryptNameTakesUnverifiedNamesOnlyWhenAsked) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(dir / "pw", "pw\n");
    WriteFile(src + "/report.pdf", "report");
    const auto plain = Snapshot(src);
    // Three other operations refuse --unverified with status 2.
    for (const char* operation : {"encrypt-name", "decrypt", "delete"}) {
        CliResult r = Run({"add", operation, src, "--password-file", dir / "pw", "--unverified"});
        EXPECT_EQ(r.status, 2) << operation;
        EXPECT_NE(r.err.find("--unverified is used only by decrypt-name"), std::string::npos)
            << r.err;
    }
    CliResult kept =
        Run({"add", "decrypt-name", src, "--password-file", dir / "pw", "--unverified", "--new"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    CliResult show = Run({"show", "1", "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    // 0x4408 is the default 0x408 with 0x4000 added by --unverified.
    EXPECT_EQ(nlohmann::json::parse(show.out)["flags"], 0x4408);

    // Names from elsewhere, without a header: in the older format, the only
    // one whose names can be read without their folder's header.
    auto context = CCryptoContext::CreateWithCounter("pw", "", kNameCounterBlock);
    std::string encryptedName;
    ASSERT_EQ(EncryptItemName(*context, "report.pdf", false, &encryptedName), kNameDone);
    // The file now has an encrypted name and its folder has no header file.
    ASSERT_EQ(::rename((src + "/report.pdf").c_str(), (src + "/" + encryptedName).c_str()), 0);
    const auto encrypted = Snapshot(src);
    ASSERT_NE(encrypted, plain);

    // Without --unverified the job ends with 1, says on stdout that no header file governs the
    // folder, and renames nothing.
    CliResult refused = Run({"add", "decrypt-name", src, "--password-file", dir / "pw", "--run"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("No header file governs this folder"), std::string::npos)
        << refused.out;
    EXPECT_EQ(Snapshot(src), encrypted);

    // With --unverified the same job restores the plain name.
    CliResult allowed =
        Run({"add", "decrypt-name", src, "--password-file", dir / "pw", "--unverified", "--run"});
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(Snapshot(src), plain);
}

// Names are encrypted with a header file in each folder, ls shows each plain name beside its
// encrypted one, and decrypt-name restores them, but only with the right password.
TEST_F(Cli, EncryptNamesListThemAndDecryptThem) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(src + "/report.final.pdf", "report");
    WriteFile(src + "/Sub Folder/a.txt", "a");
    const auto plain = Snapshot(src);
    WriteFile(dir / "pw", "pw\n");
    WriteFile(dir / "wrong", "not it\n");
    {
        ScopedEnv password("KESTROVANE_PASSWORD", "pw");
        CliResult r = Run({"add", "encrypt-name", src, "--identifier", "Names", "--run"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    auto encrypted = Snapshot(src);
    // Snapshot keys are relative paths; the top folder gets one header file and no plain name is
    // left.
    ASSERT_EQ(encrypted.count("[X].meta"), 1u);
    EXPECT_EQ(encrypted.count("report.final.pdf"), 0u);

    // ls shows every entry, and the plain name beside each encrypted one.
    CliResult ls = Run({"ls", src, "--password-file", dir / "pw"});
    ASSERT_EQ(ls.status, 0) << ls.err;
    std::vector<std::string> lines;
    std::istringstream stream(ls.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Three lines: the header, the encrypted file and the encrypted folder.
    ASSERT_EQ(lines.size(), 3u) << ls.out;
    // Names are random per folder, so the header is not always listed first.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[X].meta"), 1) << ls.out;
    int shown = 0;
    for (const std::string& line : lines) {
        const size_t tab = line.find('\t');
        // The header line has no tab, so it is skipped here.
        if (tab == std::string::npos) continue;
        const std::string name = line.substr(0, tab), plainName = line.substr(tab + 1);
        // Each encrypted name starts with [X]; the file keeps its .pdf ending and the folder keeps
        // its trailing slash.
        EXPECT_TRUE(name.starts_with("[X]")) << line;
        if (plainName == "report.final.pdf") {
            EXPECT_TRUE(name.ends_with(".pdf")) << line;
            EXPECT_TRUE(Exists(src + "/" + name));
            ++shown;
        } else if (plainName == "Sub Folder/") {
            EXPECT_TRUE(name.ends_with("/")) << line;
            ++shown;
        }
    }
    EXPECT_EQ(shown, 2) << ls.out;
    // Under a wrong password the encrypted names stand alone.
    CliResult wrongLs = Run({"ls", src, "--password-file", dir / "wrong"});
    // Under a wrong password no line has a tab, so no plain name is shown.
    EXPECT_EQ(wrongLs.out.find('\t'), std::string::npos) << wrongLs.out;

    // A wrong password ends decrypt-name with 1 and renames nothing.
    CliResult wrong = Run({"add", "decrypt-name", src, "--password-file", dir / "wrong", "--run"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(Snapshot(src), encrypted) << "nothing renamed under a wrong password";

    CliResult right = Run({"add", "decrypt-name", src, "--password-file", dir / "pw", "--run"});
    ASSERT_EQ(right.status, 0) << right.err;
    auto restored = Snapshot(src);
    // The name headers stay, one in every folder whose names were encrypted.
    std::erase_if(restored, [](const auto& e) { return e.first.ends_with("[X].meta"); });
    EXPECT_EQ(restored, plain);
    // ls on a missing folder ends with 1.
    EXPECT_EQ(Run({"ls", dir / "missing"}).status, 1);
}

// The conflict policy on the command line: refused values and operations,
// and "ask" from the set-aside conflicts through `show --conflicts` and
// `resolve` (per path, then for all) to the finished job.
TEST_F(Cli, ConflictPolicyUsageErrorsChangeNothing) {
    WriteFile(src + "/a", "a");
    // Row 1 is a copy job with no decisions waiting, and the catalogue is read after it.
    ASSERT_EQ(Run({"add", "copy", src, "--target", out, "--new"}).status, 0);
    const std::string before = Catalogue();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Most cases are usage errors with status 2; resolve on a job with nothing waiting is a
    // refusal with 1.
    const std::vector<Case> cases = {
        {{"add", "copy", src, "--target", out, "--on-conflict", "replace"},
         2,
         "--on-conflict takes one of overwrite-changed, overwrite, skip, newer, keep-both, "
         "rename-old, ask"},
        {{"add", "delete", src, "--on-conflict", "skip"},
         2,
         "--on-conflict is used only by copy, move and decompress"},
        {{"resolve", "1", "--all", "skip"}, 1, "has no decisions waiting"},
        {{"resolve", "1", "--all", "ask"}, 2, "an answer is one of"},
        {{"resolve", "1"}, 2, "resolve takes either --all ANSWER or PATH ANSWER pairs"},
        {{"resolve", "1", src + "/a"}, 2, "one is cut short"},
        {{"resolve", "1", "--all", "skip", src + "/a", "skip"}, 2, "resolve takes either"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        CliResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // No case changed the catalogue.
        EXPECT_EQ(Catalogue(), before);
    }
    // The default policy is not stored: older builds read the list as before.
    EXPECT_EQ(before.find("on_conflict"), std::string::npos);
}

// With --on-conflict ask, run copies what has no conflict, sets conflicts aside and pauses the
// job; resolve answers them by path or all at once, and later runs apply the answers.
TEST_F(Cli, AskSetsConflictsAsideAndResolveAppliesTheAnswers) {
    WriteFile(src + "/a.txt", "new a");
    WriteFile(src + "/b.txt", "new b");
    WriteFile(src + "/c.txt", "new c");
    // a.txt and c.txt already exist on the target with other contents, so both conflict; b.txt
    // does not.
    WriteFile(out + "/src/a.txt", "edited a");
    WriteFile(out + "/src/c.txt", "edited c");
    CliResult added = Run({"add", "copy", src, "--target", out, "--on-conflict", "ask"});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = added.out.substr(0, added.out.find('\n'));
    // ask is stored in the catalogue.
    EXPECT_NE(Catalogue().find("<on_conflict>ask</on_conflict>"), std::string::npos);

    CliResult run = Run({"run"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The run ends with 0 and reports two decisions waiting, having copied b and left a alone.
    EXPECT_NE(run.out.find("2 decisions waiting"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(out + "/src/b.txt"), "new b");
    EXPECT_EQ(ReadFile(out + "/src/a.txt"), "edited a");
    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    EXPECT_EQ(rows[0]["status"], "2 decisions waiting");
    auto shown = nlohmann::json::parse(Run({"show", id, "--json"}).out);
    // A job with decisions waiting is PAUSED.
    EXPECT_EQ(shown["state"], "PAUSED");
    EXPECT_EQ(shown["on_conflict"], "ask");
    EXPECT_EQ(shown["status"]["decisions_waiting"], 2);

    CliResult conflicts = Run({"show", id, "--conflicts"});
    ASSERT_EQ(conflicts.status, 0) << conflicts.err;
    // Each waiting conflict is a tab-separated line: waiting, the target path, then the source
    // path.
    EXPECT_NE(conflicts.out.find("waiting\t" + out + "/src/a.txt\t" + src + "/a.txt\t5 "),
              std::string::npos)
        << conflicts.out;
    EXPECT_NE(conflicts.out.find("waiting\t" + out + "/src/c.txt\t"), std::string::npos);

    // A path that does not wait changes nothing; one answer by source path.
    CliResult wrong = Run({"resolve", id, out + "/src/b.txt", "overwrite"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("is not a conflict waiting"), std::string::npos) << wrong.err;
    // One answer, given by source path; the job goes back to SCHEDULED while one decision still
    // waits.
    CliResult one = Run({"resolve", id, src + "/a.txt", "overwrite"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("1 decisions still waiting"), std::string::npos) << one.out;
    EXPECT_EQ(nlohmann::json::parse(Run({"show", id, "--json"}).out)["state"], "SCHEDULED");

    // The next run applies overwrite to a.txt and leaves c.txt waiting.
    run = Run({"run"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(out + "/src/a.txt"), "new a");
    EXPECT_EQ(ReadFile(out + "/src/c.txt"), "edited c");
    EXPECT_NE(run.out.find("1 decision waiting"), std::string::npos) << run.out;

    // --all answers every waiting conflict; keep-both keeps the old c.txt and writes the new one
    // as c - (1).txt.
    ASSERT_EQ(Run({"resolve", id, "--all", "keep-both"}).status, 0);
    run = Run({"run"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(id + "  Finished"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(out + "/src/c.txt"), "edited c");
    EXPECT_EQ(ReadFile(out + "/src/c - (1).txt"), "new c");
    // Once the job finishes its decisions file is gone, and a resolve after that is refused with
    // 1.
    EXPECT_FALSE(Exists(data + "/" + id + ".decisions"));
    EXPECT_EQ(Run({"resolve", id, "--all", "skip"}).status, 1);
}

TEST_F(Cli, DecompressKeepsExistingFilesByDefault) {
    // The zip is made by python3; without it the test is skipped.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::string archive = src + "/a.zip";
    // An archive with f.txt and g.txt.
    ASSERT_EQ(std::system(("python3 -c 'import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                           "    z.writestr(\"f.txt\", \"from the archive\")\n"
                           "    z.writestr(\"g.txt\", \"g\")' '" +
                           archive + "'")
                              .c_str()),
              0);
    // f.txt already exists beside the archive with other text.
    WriteFile(src + "/f.txt", "edited after extracting");
    CliResult added = Run({"add", "decompress", archive, "--run"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The existing file is kept and the other entry is extracted, because a decompress job is
    // stored with on_conflict skip.
    EXPECT_EQ(ReadFile(src + "/f.txt"), "edited after extracting");
    EXPECT_EQ(ReadFile(src + "/g.txt"), "g");
    EXPECT_NE(nlohmann::json::parse(Run({"show", "1", "--json"}).out)["on_conflict"], nullptr);
    EXPECT_EQ(nlohmann::json::parse(Run({"show", "1", "--json"}).out)["on_conflict"], "skip");
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// add --preview of a COPY with synchronisation: one line per change and a
// total line; no job is added and nothing changes on disk.
TEST_F(Cli, CopyPreviewListsChangesAndTotals) {
    WriteFile(src + "/new.txt", std::string(1500, 'n'));
    WriteFile(src + "/same.txt", "same");
    WriteFile(out + "/src/same.txt", "same");
    // Same contents and the same modification time, so this file counts as unchanged.
    SetMtimeNs(out + "/src/same.txt", MtimeNs(src + "/same.txt"));
    // A file on the target only, which the sync would delete.
    WriteFile(out + "/src/stale.txt", "stale");
    const std::string before = Catalogue();
    CliResult r = Run({"add", "copy", src, "--target", out, "--sync", "--preview"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Deletions of stale entries come first; the files in listing order.
    for (const std::string& line :
         {"- " + out + "/src/stale.txt\t5 B\n", "+ " + out + "/src/new.txt\t1.5 KB\n",
          "= " + out + "/src/same.txt\t4 B\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    // The output starts with the deletion.
    EXPECT_EQ(r.out.find("- "), 0u) << r.out;
    // 1500 bytes are shown as 1.5 KB, so a KB here is 1000 bytes; the counts read +1, =1 and -1.
    const std::string total = "total +1 ~0 =1 -1 >0 ?0 !0; 1.5 KB to write, 5 B to delete\n";
    ASSERT_GE(r.out.size(), total.size());
    EXPECT_EQ(r.out.substr(r.out.size() - total.size()), total);
    EXPECT_EQ(Catalogue(), before);
    EXPECT_TRUE(Exists(out + "/src/stale.txt"));
    EXPECT_FALSE(Exists(out + "/src/new.txt"));

    // A delete preview lists both files and the folder src/ itself: three deletions.
    CliResult deletion = Run({"add", "delete", src, "--preview"});
    ASSERT_EQ(deletion.status, 0) << deletion.err;
    EXPECT_NE(deletion.out.find("- " + src + "/new.txt\t1.5 KB\n"), std::string::npos);
    EXPECT_NE(deletion.out.find("- " + src + "/\n"), std::string::npos) << deletion.out;
    // 1.5 KB to delete: 1500 bytes plus the 4 of same.txt, 1504, rounded to one decimal.
    EXPECT_NE(deletion.out.find("total +0 ~0 =0 -3 >0 ?0 !0; 0 B to write, 1.5 KB to delete"),
              std::string::npos)
        << deletion.out;
    // The preview left the files in place.
    EXPECT_TRUE(Exists(src + "/new.txt"));
}

// add refuses a copy that does not fit on its target with both figures;
// --no-space-check adds it. The target is a small tmpfs (root only).
TEST_F(Cli, AddRefusesACopyThatDoesNotFit) {
    const std::string small = dir / "small";
    MakeDirs(small);
    // Mounting needs root, and without it or without the mount the test is skipped.
    if (!RunningAsRoot() ||
        std::system(("mount -t tmpfs -o size=256k tmpfs " + small + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // 1000000 bytes, shown as 1.0 MB, far over the 256 KiB tmpfs.
    WritePatternFile(src + "/big.bin", 1000000);
    const std::string before = Catalogue();
    CliResult refused = Run({"add", "copy", src, "--target", small + "/t"});
    // A lack of space is a refusal with 1, not a usage error.
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("Needs 1.0 MB, "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(" free on " + small), std::string::npos) << refused.err;
    EXPECT_EQ(Catalogue(), before);
    // --no-space-check adds the job anyway.
    CliResult added = Run({"add", "copy", src, "--target", small + "/t", "--no-space-check"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_NE(Catalogue(), before);
    // A scheduled run checks again and stops before writing anything.
    CliResult run = Run({"run"});
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(Exists(small + "/t/src/big.bin"));
    CliResult shown = Run({"show", "1"});
    EXPECT_NE(shown.out.find("free on " + small), std::string::npos) << shown.out;
    // The tmpfs is unmounted at the end whatever the checks gave, as every check here is an
    // EXPECT.
    std::system(("umount " + small).c_str());
}

// add measures against all bytes below the sources first; when those do not
// fit, the exact plan decides: a copy whose identical twin is already on the
// target needs no room and is added.
TEST_F(Cli, AddPlansWhenAllTheBytesDoNotFitButTheChangesDo) {
    const std::string small = dir / "small";
    MakeDirs(small);
    if (!RunningAsRoot() ||
        std::system(("mount -t tmpfs -o size=256k tmpfs " + small + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // 256 KiB is 262144 bytes; the twin below takes 200000 of them, leaving well under the 200000
    // bytes the source holds.
    WritePatternFile(src + "/big.bin", 200000);
    WriteFile(small + "/t/src/big.bin", ReadFile(src + "/big.bin"));
    // The same modification time as the source marks the target file as already copied.
    SetMtimeNs(small + "/t/src/big.bin", MtimeNs(src + "/big.bin"));
    const std::string before = Catalogue();
    CliResult added = Run({"add", "copy", src, "--target", small + "/t"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_NE(Catalogue(), before);
    std::system(("umount " + small).c_str());
}

// DELETE --trash on a real tree: a folder goes whole, a file with an odd
// name alone, each with its info file; gio (GLib's trash, as GNOME's file
// manager uses it) lists both and puts one back where it came from.
TEST_F(Cli, DeleteIntoTheTrashIsWhatGioListsAndRestores) {
    // The trash is under XDG_DATA_HOME, set here to a folder in the test's temporary folder.
    ScopedEnv dataHome("XDG_DATA_HOME", (dir / "xdg").c_str());
    const std::string can = dir / "xdg/Trash";
    WriteFile(src + "/photos/a.jpg", "jpeg");
    WriteFile(src + "/photos/sub/b.txt", "b");
    // A name with a space, a percent sign, a hash and é.
    const std::string odd = src + "/odd name 100% #1 caf\xC3\xA9.txt";
    WriteFile(odd, "odd");
    const auto photos = Snapshot(src + "/photos");

    CliResult r = Run({"add", "delete", src + "/photos", odd, "--trash", "--run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Exists(src + "/photos"));
    EXPECT_FALSE(Exists(odd));
    // The folder arrives whole under files/, named as before.
    EXPECT_EQ(Snapshot(can + "/files/photos"), photos);
    EXPECT_EQ(ReadFile(can + "/files/odd name 100% #1 caf\xC3\xA9.txt"), "odd");
    const std::string info = ReadFile(can + "/info/odd name 100% #1 caf\xC3\xA9.txt.trashinfo");
    // The info file's Path= has the original path percent-encoded: space as %20, % as %25, # as
    // %23 and é as %C3%A9.
    EXPECT_NE(info.find("Path=" + src + "/odd%20name%20100%25%20%231%20caf%C3%A9.txt\n"),
              std::string::npos)
        << info;

    // Skipped when gio or dbus-run-session is missing; dbus-run-session gives gio a session bus.
    if (!HasTool("gio") || !HasTool("dbus-run-session")) GTEST_SKIP() << "gio is not installed";
    std::string listed;
    // Shell returns the command's status and fills listed with its output.
    const int listCode = Shell("dbus-run-session -- gio trash --list 2>/dev/null", &listed);
    if (listCode != 0) GTEST_SKIP() << "gio cannot read the trash here: " << listed;
    // Each gio line is the trash URI, a tab and the original path.
    EXPECT_NE(listed.find("trash:///photos\t" + src + "/photos"), std::string::npos) << listed;
    // gio shows bytes outside ASCII of the original path escaped; its URI
    // carries our stored name.
    EXPECT_NE(listed.find("trash:///odd%20name%20100%25%20%231%20caf%C3%A9.txt\t" + src +
                          "/odd name 100% #1 caf"),
              std::string::npos)
        << listed;

    std::string restored;
    // Restoring photos puts it back where it came from and removes it and its info file from the
    // trash.
    ASSERT_EQ(Shell("dbus-run-session -- gio trash --restore trash:///photos 2>&1", &restored), 0)
        << restored;
    EXPECT_EQ(Snapshot(src + "/photos"), photos);
    EXPECT_FALSE(Exists(can + "/files/photos"));
    EXPECT_FALSE(Exists(can + "/info/photos.trashinfo"));
}

// Another owner of the job list in this test process, on a thread of its
// own: it holds the lock and, when it listens, carries out the requests
// that kestrovane-cli hands it (questions answered Yes). With pump false it
// reads requests but never gets to carry them out, like an owner that is
// closing.
class ThreadOwner final : public ITimerHost, public IJobPrompter {
  public:
    // listen opens the request socket; pump carries out queued requests and starts jobs.
    ThreadOwner(const std::string& data, bool listen, bool pump) {
        std::promise<void> ready;
        // The constructor waits on ready's future below, so the local promise outlives its one use
        // inside the thread.
        thread_ = std::thread([this, data, listen, pump, &ready] {
            // Everything the owner holds lives on this thread and is closed on it.
            CJobManager manager;
            EXPECT_TRUE(manager.Initialize(data));
            CMessageQueue queue;
            // This object is both the scheduler's timer host and its prompter.
            CJobScheduler scheduler(manager, *this, *this, queue);
            EXPECT_TRUE(scheduler.Open());
            CJobRequestHandler handler(manager, scheduler);
            // Each request from the socket is handed to the handler, through the queue.
            CJobRequestServer server(queue, [&](const JobRequest& r) { return handler.Handle(r); });
            // Without listen there is no socket; the owner only holds the list and its lock.
            if (listen) {
                EXPECT_TRUE(server.Open(data).ok());
            }
            // Set once the list and socket are open, so the program meets a held lock from its
            // first command.
            ready.set_value();
            while (!stop_) {
                if (pump)
                    queue.RunOne(std::chrono::milliseconds(5));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The start-next timer fires only while no job is running; exchange clears the
                // flag so each StartTimer gives one OnTimer.
                if (pump && !scheduler.IsJobRunning() && startNext_.exchange(false))
                    scheduler.OnTimer(CJobScheduler::kStartNextTimer);
            }
            // As an owner goes: requests first, then the list and its lock.
            server.Close();
            // Requests the queue still holds are carried out before the scheduler closes.
            queue.RunPending();
            scheduler.Close();
        });
        ready.get_future().wait();
    }
    // The thread is stopped and joined if the test has not done so.
    ~ThreadOwner() override { Stop(); }
    // The joinable check lets Stop be called more than once; the destructor calls it again.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Stops after ms, from another thread.
    void StopAfter(int ms) {
        // A detached thread sets stop_ after ms milliseconds; the owner's thread then closes on
        // its next pass.
        std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            stop_ = true;
        }).detach();
    }

    // Only the start-next timer is recorded; the interval and repeat arguments are ignored.
    void StartTimer(int id, int, bool) override {
        if (id == CJobScheduler::kStartNextTimer) startNext_ = true;
    }
    void StopTimer(int) override {}
    // Every question is answered yes.
    bool Confirm(std::string_view) override { return true; }
    void Inform(std::string_view) override {}

  private:
    std::thread thread_;
    // Atomic because threads other than the owner's set it.
    std::atomic<bool> stop_{false};
    // Set by StartTimer on the owner's thread and cleared by the loop.
    std::atomic<bool> startNext_{false};
};

// With an owner that listens and pumps, commands that change the list are sent to it, and its
// answers come back as the program's own output and statuses.
TEST_F(Cli, CommandsThatChangeTheListAreHandedToTheOwnerThatCarriesThemOut) {
    WriteFile(src + "/a.txt", "alpha");
    ThreadOwner owner(data, true, true);
    const std::string ownerText = "process id " + std::to_string(ProcessId());

    CliResult added = Run({"add", "copy", src, "--target", out});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = added.out.substr(0, added.out.find('\n'));
    // stdout holds only the id and stderr nothing, as without an owner.
    EXPECT_EQ(added.out, id + "\n");
    EXPECT_EQ(added.err, "");
    // The job was added without --run, so nothing was copied.
    EXPECT_FALSE(Exists(out + "/src")) << "added, not run";

    // The owner saved it before it answered: a reader sees it at once.
    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], id);
    EXPECT_EQ(rows[0]["status"], "Scheduled");

    // Refusals come back with the command line's words and statuses.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Refusals made by the owner arrive with the same words and statuses as when the program owns
    // the list itself.
    const Case cases[] = {
        {{"pause", "9"}, 2, "kestrovane-cli: no job \"9\""},
        {{"up", id}, 1, "kestrovane-cli: job " + id + " is already first"},
        {{"drives", "1"}, 2, "drives needs --source, --target or --backup"},
        {{"add", "copy", dir / "missing", "--target", out}, 2, "missing"},
        {{"resolve", id, "--all", "skip"}, 1, ownerText},
        {{"undo", id}, 1, "kestrovane-cli: job " + id + " cannot be undone: only rename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CliResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }

    // --run: the owner adds it and runs it by its rules.
    WriteFile(dir / "more/b.txt", "beta");
    // The owner starts the job; the test polls up to 2000 times at 5 ms, about ten seconds, for
    // the file.
    CliResult run = Run({"add", "copy", dir / "more", "--target", out, "--run"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int i = 0; i < 2000 && ReadFile(out + "/more/b.txt") != "beta"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ReadFile(out + "/more/b.txt"), "beta");

    // undo: the owner adds the undo job and runs it, and answers its id.
    WriteFile(dir / "names/one.txt", "one");
    CliResult renamed = Run({"add", "rename", dir / "names", "--name-template", "R_<#>", "--run"});
    ASSERT_EQ(renamed.status, 0) << renamed.err;
    for (int i = 0; i < 2000 && !Exists(dir / "names/R_1.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string renameId = renamed.out.substr(0, renamed.out.find('\n'));
    CliResult undone;
    // Retries up to 200 times at 20 ms, about four seconds, while undo is refused because the
    // rename is still running.
    for (int i = 0; i < 200; ++i) {
        undone = Run({"undo", renameId});
        // The rename may still be finishing: "is running; pause it first".
        if (undone.status == 0 || undone.err.find("is running") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(undone.status, 0) << undone.err;
    // 9 bytes: the undo job's 8-character id and its newline.
    EXPECT_EQ(undone.out.size(), 9u) << undone.out;  // an id and its newline
    for (int i = 0; i < 2000 && !Exists(dir / "names/one.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ReadFile(dir / "names/one.txt"), "one");

    CliResult removed = Run({"delete", id, "--yes"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // Stopping the owner saves the list and frees the lock, so the next list reads the final
    // state.
    owner.Stop();
    rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    // Three rows remain: the second copy, the rename and its undo job; the deleted copy is not
    // among them.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0]["id"], id);
    // The owner removes its socket as it closes.
    EXPECT_FALSE(Exists(CJobRequestServer::SocketPath(data)));
}

// When the owner reads a request but closes without carrying it out, the program takes the list
// once the lock is free and does the work itself.
TEST_F(Cli, ARequestTheOwnerDroppedWhileClosingIsCarriedOutByTheCaller) {
    WriteFile(src + "/a.txt", "alpha");
    // The owner reads the request, never carries it out and closes: the
    // caller takes the list once the lock is free and adds the job itself.
    ThreadOwner owner(data, true, false);
    // The owner stops 300 ms from now, while the program's add is waiting for an answer.
    owner.StopAfter(300);
    CliResult added = Run({"add", "copy", src, "--target", out});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = added.out.substr(0, added.out.find('\n'));
    owner.Stop();
    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], id);

    // An owner of an older kind, without a socket, that lets go soon.
    ThreadOwner quiet(data, false, false);
    quiet.StopAfter(300);
    CliResult paused = Run({"pause", id});
    // pause succeeds once the quiet owner lets go, and the job shows as Paused.
    EXPECT_EQ(paused.status, 0) << paused.err;
    quiet.Stop();
    EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json"}).out)[0]["status"], "Paused");
}

// The encryption choices of add: each valid one sets its bit on the stored
// job and is named by show (JSON and text); each misplaced or unknown one is
// a usage error that adds nothing.
TEST_F(Cli, EncryptionChoicesSetTheirBitsAndMisplacedOnesAreRefused) {
    WriteFile(src + "/a.txt", "alpha");
    // A password for every case, so none is refused for lacking one.
    ScopedEnv password("KESTROVANE_PASSWORD", "pw");
    struct Case {
        std::vector<std::string> args;
        uint32_t bit;         // the bit set; 0: none of the three
        std::string key;      // the JSON key shown, empty: none
        std::string value;    // its value, as JSON
        std::string display;  // the text form's Display line begins so
    };
    const Case valid[] = {
        {{"encrypt", "--format", "1"}, ENCRYPT_FORMAT_1, "format", "1", "Encrypt (older format),"},
        {{"encrypt", "--format", "2"}, 0, "format", "2", "Encrypt,"},
        {{"encrypt"}, 0, "format", "2", "Encrypt,"},
        {{"encrypt-name", "--format", "1"},
         ENCRYPT_FORMAT_1,
         "format",
         "1",
         "Encrypt File Name (older format),"},
        {{"decrypt", "--check"}, CHECK_ONLY, "check_only", "true", "Decrypt (check only),"},
        {{"decrypt-name", "--check"},
         CHECK_ONLY,
         "check_only",
         "true",
         "Decrypt File Name (check only),"},
        {{"decrypt"}, 0, "", "", "Decrypt,"},
        {{"compress", "--encrypt", "--zip-encryption", "zipcrypto"},
         ZIP_TRADITIONAL_ENCRYPTION,
         "zip_encryption",
         "\"zipcrypto\"",
         "Compress (traditional zip encryption),"},
        {{"compress", "--encrypt", "--zip-encryption", "aes"},
         0,
         "zip_encryption",
         "\"aes\"",
         "Compress,"},
        {{"compress", "--encrypt"}, 0, "zip_encryption", "\"aes\"", "Compress,"},
        {{"compress"}, 0, "", "", "Compress,"},
    };
    // The mask of the three bits; only these are compared, since the rest of flags depends on the
    // operation.
    const uint32_t all = ENCRYPT_FORMAT_1 | CHECK_ONLY | ZIP_TRADITIONAL_ENCRYPTION;
    // Each valid case adds one row.
    int row = 0;
    for (const Case& c : valid) {
        std::vector<std::string> args = {"add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {src, "--new"});
        SCOPED_TRACE(args[1] + " " + args[2]);
        CliResult added = Run(args);
        ASSERT_EQ(added.status, 0) << added.err;
        auto job = nlohmann::json::parse(Run({"show", std::to_string(++row), "--json"}).out);
        EXPECT_EQ(job["flags"].get<uint32_t>() & all, c.bit);
        // key is a const char* and c.key a std::string, so == compares the text; an empty c.key
        // means none of the three keys may appear.
        for (const char* key : {"format", "check_only", "zip_encryption"}) {
            if (key == c.key)
                EXPECT_EQ(job[key].dump(), c.value);
            else
                EXPECT_FALSE(job.contains(key)) << key;
        }
        // The text form of show must carry the Display line.
        const std::string text = Run({"show", std::to_string(row)}).out;
        EXPECT_NE(text.find("Display: " + c.display), std::string::npos) << text;
    }

    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    const Refused refused[] = {
        {{"decrypt", "--format", "1"}, "--format is used only by encrypt and encrypt-name"},
        {{"compress", "--encrypt", "--format", "1"}, "--format is used only by encrypt"},
        {{"encrypt", "--format", "3"}, "--format takes 1"},
        {{"encrypt", "--format", "one"}, "--format takes 1"},
        {{"encrypt", "--check"}, "--check is used only by decrypt and decrypt-name"},
        {{"decompress", "--with-password", "--check"}, "--check is used only by decrypt"},
        {{"compress", "--zip-encryption", "zipcrypto"}, "--zip-encryption needs --encrypt"},
        {{"compress", "--encrypt", "--zip-encryption", "des"}, "--zip-encryption takes aes"},
        {{"decompress", "--with-password", "--zip-encryption", "aes"},
         "--zip-encryption is used only by compress"},
        {{"encrypt", "--zip-encryption", "aes"}, "--zip-encryption is used only by compress"},
    };
    for (const Refused& c : refused) {
        std::vector<std::string> args = {"add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The source is appended after the options.
        args.push_back(src);
        SCOPED_TRACE(args[1] + " " + args[2]);
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The list holds one job per valid case, so no refusal added one.
    EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json"}).out).size(), std::size(valid));
}

// A job handed to the process that owns the list arrives with its choices.
TEST_F(Cli, EncryptionChoicesSurviveTheHandOverToTheOwner) {
    ::unsetenv("KESTROVANE_PASSWORD");
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(dir / "pw", "pw\n");
    ThreadOwner owner(data, true, true);
    const std::vector<std::pair<std::vector<std::string>, uint32_t>> cases = {
        {{"encrypt", "--format", "1"}, ENCRYPT_FORMAT_1},
        {{"decrypt-name", "--check"}, CHECK_ONLY},
        {{"compress", "--encrypt", "--zip-encryption", "zipcrypto"},
         ZIP_TRADITIONAL_ENCRYPTION | ARCHIVE_ENCRYPT},
    };
    for (const auto& [options, bits] : cases) {
        std::vector<std::string> args = {"add"};
        args.insert(args.end(), options.begin(), options.end());
        // Each job is added New, with a password from the file.
        args.insert(args.end(), {src, "--new", "--password-file", dir / "pw"});
        CliResult added = Run(args);
        ASSERT_EQ(added.status, 0) << added.err;
    }
    // Stopping the owner saves the list and frees the lock before it is read.
    owner.Stop();
    // Read from the list the owner saved: the bits went over the socket.
    auto rows = nlohmann::json::parse(Run({"list", "--json"}).out);
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        auto job = nlohmann::json::parse(Run({"show", std::to_string(i + 1), "--json"}).out);
        // Each expected bit must be set; the compress case also expects ARCHIVE_ENCRYPT from its
        // --encrypt.
        EXPECT_EQ(job["flags"].get<uint32_t>() & cases[i].second, cases[i].second) << i;
    }
}

}  // namespace
}  // namespace kv::test
