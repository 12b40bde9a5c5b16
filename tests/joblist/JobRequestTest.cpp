// Requests handed to the owner of the job list, on a real data folder and a
// real socket: the wire format (bytes that are not UTF-8, other versions),
// an add carried out and saved before the answer, the refusals of the job
// commands, a peer of another user refused, and the rule that a request
// the owner did not carry out is never answered, so the caller knows to do
// it itself.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "joblist/JobRequestClient.h"
#include "joblist/JobRequestHandler.h"
#include "joblist/JobRequestServer.h"
#include "joblist/JobScheduler.h"
#include "jobs/JobFile.h"
#include "platform/LocalSocket.h"
#include "platform/System.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace kv {
namespace {

using test::TempDir;

// The request goes through EncodeRequest and DecodeRequest and every field must come back byte for
// byte; targetDrive (0xFF 0xFE) and the last argument (lone 0xE9 bytes) are not valid UTF-8, so
// the format must carry such names unchanged rather than reject or convert them.
TEST(JobRequestWire, RoundTripsEveryFieldAndRefusesOtherVersions) {
    JobRequest request;
    request.command = "drives";
    request.job = "3";
    request.jobXml = "<jobs/>";
    request.run = true;
    request.yes = true;
    request.sourceDrive = "/media/a";
    request.targetDrive = std::string("/media/\xff\xfe");  // a name that is not UTF-8
    request.backupDrive = "/media/c";
    request.arguments = {"--new-job", "copy", std::string("/home/u/\xe9t\xe9")};
    JobRequest back;
    ASSERT_TRUE(DecodeRequest(EncodeRequest(request), &back));
    EXPECT_EQ(back.command, request.command);
    EXPECT_EQ(back.job, request.job);
    EXPECT_EQ(back.jobXml, request.jobXml);
    EXPECT_TRUE(back.run);
    EXPECT_TRUE(back.yes);
    EXPECT_EQ(back.sourceDrive, request.sourceDrive);
    EXPECT_EQ(back.targetDrive, request.targetDrive);
    EXPECT_EQ(back.backupDrive, request.backupDrive);
    EXPECT_EQ(back.arguments, request.arguments);

    // The fields are set in order as status, out and err; err holds a lone 0x80 byte, so answers
    // must keep non-UTF-8 text intact as well.
    JobAnswer answer{1, "ID\n", std::string("no job \"\x80\"")};
    JobAnswer answerBack;
    ASSERT_TRUE(DecodeAnswer(EncodeAnswer(answer), &answerBack));
    EXPECT_EQ(answerBack.status, 1);
    EXPECT_EQ(answerBack.out, answer.out);
    EXPECT_EQ(answerBack.err, answer.err);

    // Each text must be refused: a version other than 1, no version, no command, an empty command,
    // a run that is not a boolean, arguments that are not a list, a value that is not an object,
    // text that is not JSON, and empty input.
    for (const char* text : {R"({"v":2,"command":"add"})", R"({"command":"add"})", R"({"v":1})",
                             R"({"v":1,"command":""})", R"({"v":1,"command":"add","run":"yes"})",
                             R"({"v":1,"command":"add","arguments":"x"})", "[1]", "not json", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DecodeRequest(text, &back));
    }
    // An answer is refused without a status, and also when its version is not 1.
    EXPECT_FALSE(DecodeAnswer(R"({"v":1})", &answerBack));
    EXPECT_FALSE(DecodeAnswer(R"({"v":2,"status":0})", &answerBack));
}

// PeerAllowed takes the peer's user id first and the owner's second; only the equal pair passes,
// root as a peer gets no exception, and UINT32_MAX stands for a peer whose id is not known.
TEST(JobRequestWire, OnlyTheOwnUserMayHandRequests) {
    EXPECT_TRUE(CJobRequestServer::PeerAllowed(1000, 1000));
    EXPECT_FALSE(CJobRequestServer::PeerAllowed(1001, 1000));
    EXPECT_FALSE(CJobRequestServer::PeerAllowed(0, 1000));
    EXPECT_FALSE(CJobRequestServer::PeerAllowed(1000, 0));
    EXPECT_FALSE(CJobRequestServer::PeerAllowed(UINT32_MAX, 1000));  // unknown peer
}

// Ignores every timer call, so the scheduler never gets a timed event during these tests.
class NoTimers final : public ITimerHost {
  public:
    void StartTimer(int, int, bool) override {}
    void StopTimer(int) override {}
};

// Answers every Confirm with yes, which a test can set to false, and keeps the last message given
// to Inform.
class CountingPrompter final : public IJobPrompter {
  public:
    bool Confirm(std::string_view) override { return yes; }
    void Inform(std::string_view message) override { informed = std::string(message); }
    bool yes = true;
    std::string informed;
};

// An owner of a job list in a temporary data folder, taking requests; the
// test's thread is the owner's, other threads are the callers.
class Owner : public testing::Test {
  protected:
    // Members are built in declaration order, and this list depends on it: data needs dir, the
    // scheduler needs manager, timers, prompter and queue, and the server's callback calls handler
    // through this.
    Owner()
        : data(dir / "data"),
          scheduler(manager, timers, prompter, queue),
          handler(manager, scheduler),
          server(queue, [this](const JobRequest& r) { return handler.Handle(r); }) {
        // The manager takes the data folder before the server opens its socket inside it, at
        // SocketPath(data).
        EXPECT_TRUE(manager.Initialize(data));
        EXPECT_TRUE(scheduler.Open());
        EXPECT_TRUE(server.Open(data).ok());
        test::WriteFile(dir / "src/a.txt", "alpha");
    }
    // The server is closed before the scheduler, so no new request is queued for a scheduler that
    // is already closed.
    ~Owner() override {
        server.Close();
        scheduler.Close();
    }

    // Sends from another thread while this one carries requests out.
    CJobRequestClient::Delivery Send(const JobRequest& request, JobAnswer* answer,
                                     int timeoutMs = 5000) {
        // Send blocks until it gets an answer, and the answer needs this thread to run the owner's
        // queue, so the client runs on another thread while the loop below runs one message at a
        // time, each waiting up to 5 ms.
        auto sent = std::async(std::launch::async, [&] {
            return CJobRequestClient::Send(data, request, answer, timeoutMs);
        });
        while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            queue.RunOne(std::chrono::milliseconds(5));
        return sent.get();
    }

    // A COPY of dir/src into dir/out with a fresh id from the manager; the state defaults to
    // SCHEDULED.
    std::unique_ptr<CJob> CopyJob(JobState state = JobState::SCHEDULED) {
        auto job = std::make_unique<CJob>();
        job->id = manager.NewJobId();
        job->operation = JobOperation::COPY;
        job->flags = CJob::DefaultFlags(JobOperation::COPY);
        job->sources = {dir / "src"};
        job->target = dir / "out";
        job->state = state;
        return job;
    }

    // Carries one job as serialised catalogue XML in jobXml, the form an add request takes.
    JobRequest AddRequest(std::unique_ptr<CJob> job, bool run) {
        std::vector<std::unique_ptr<CJob>> one;
        one.push_back(std::move(job));
        JobRequest request;
        request.command = "add";
        request.run = run;
        EXPECT_TRUE(CJobFile::Serialize(one, &request.jobXml));
        return request;
    }

    // Loads the catalogue from disk, expecting Load to return 0, so tests check what was really
    // saved and not only the list in memory.
    std::vector<std::unique_ptr<CJob>> Saved() {
        std::vector<std::unique_ptr<CJob>> saved;
        EXPECT_EQ(CJobFile(manager.CataloguePath()).Load(&saved), 0);
        return saved;
    }

    TempDir dir;
    std::string data;
    CJobManager manager;
    NoTimers timers;
    CountingPrompter prompter;
    CMessageQueue queue;
    CJobScheduler scheduler;
    CJobRequestHandler handler;
    CJobRequestServer server;
};

TEST_F(Owner, AnAddIsCarriedOutAndSavedBeforeTheAnswerAndNotTwice) {
    struct stat st {};
    // Masking with 07777 rather than 0777 means the set-id and sticky bits must be clear as well.
    ASSERT_EQ(::stat(CJobRequestServer::SocketPath(data).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::unique_ptr<CJob> job = CopyJob();
    const std::string id = job->id;
    const JobRequest request = AddRequest(std::move(job), false);
    JobAnswer answer;
    // kAnswered means the owner replied, and the job must already be in the saved catalogue by
    // then.
    ASSERT_EQ(Send(request, &answer), CJobRequestClient::Delivery::kAnswered);
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(answer.out, id + "\n");
    ASSERT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.At(0)->state, JobState::SCHEDULED);
    EXPECT_FALSE(scheduler.IsJobRunning()) << "without run it waits for its turn";
    auto saved = Saved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->id, id);
    EXPECT_EQ(saved[0]->sources, std::vector<std::string>{dir / "src"});

    // The same job again (an answer that got lost): answered, not added twice.
    ASSERT_EQ(Send(request, &answer), CJobRequestClient::Delivery::kAnswered);
    // The resent request carries the same id, so it is answered with success while the count stays
    // at 1.
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(manager.Count(), 1);

    // With run it starts, and the copy is made.
    const JobRequest run = AddRequest(CopyJob(), true);
    ASSERT_EQ(Send(run, &answer), CJobRequestClient::Delivery::kAnswered);
    EXPECT_EQ(answer.status, 0) << answer.err;
    ASSERT_EQ(manager.Count(), 2);
    // Runs the owner's queue for at most 2000 rounds of 5 ms until the job's run ends.
    for (int i = 0; i < 2000 && manager.IsRunning(*manager.At(1)); ++i)
        queue.RunOne(std::chrono::milliseconds(5));
    EXPECT_EQ(manager.At(1)->state, JobState::FINISHED);
    EXPECT_EQ(test::ReadFile(dir / "out/src/a.txt"), "alpha");
}

// Jobs are named by position ("1", "2") or by id; status 1 is a refusal of a valid command, 2 an
// unknown job or a command the owner does not take, and 0 success.
TEST_F(Owner, JobCommandsAnswerAsTheCommandLineWould) {
    scheduler.AddJob(CopyJob(JobState::NEW), false);
    scheduler.AddJob(CopyJob(JobState::PAUSED), false);
    const std::string first = manager.At(0)->id;
    JobAnswer answer;
    struct Case {
        const char* command;
        std::string job;
        int status;
        std::string err;  // a part of the message
    };
    // Each err is checked as a substring, so the empty err of the last case matches any message.
    const Case cases[] = {
        {"pause", first, 1, "is New; only a scheduled job can be paused"},
        {"up", "1", 1, "job " + first + " is already first"},
        {"down", "2", 1, "is already last"},
        {"pause", "7", 2, "no job \"7\""},
        {"delete", "NOPE", 2, "no job \"NOPE\""},
        {"drives", "1", 2, "drives needs --source, --target or --backup"},
        {"resolve", "1", 2, "does not take \"resolve\" requests"},
        {"open", "", 2, "does not take \"open\" requests"},
        {"down", "1", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.job);
        JobRequest request;
        request.command = c.command;
        request.job = c.job;
        ASSERT_EQ(Send(request, &answer), CJobRequestClient::Delivery::kAnswered);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_NE(answer.err.find(c.err), std::string::npos) << answer.err;
    }
    // The final "down 1" moved the first job to index 1, and that order must be in the catalogue
    // too.
    EXPECT_EQ(manager.At(1)->id, first) << "moved down";
    EXPECT_EQ(Saved()[1]->id, first) << "and saved so";

    // A question answered No in the owner: nothing deleted.
    prompter.yes = false;
    // With the prompter answering No, the delete is refused with status 1 and both jobs stay.
    JobRequest remove;
    remove.command = "delete";
    remove.job = first;
    ASSERT_EQ(Send(remove, &answer), CJobRequestClient::Delivery::kAnswered);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(manager.Count(), 2);
    prompter.yes = true;
    ASSERT_EQ(Send(remove, &answer), CJobRequestClient::Delivery::kAnswered);
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(Saved().size(), 1u);

    // `start` of the paused job: it runs in the owner and the caller is told.
    JobRequest start;
    // The job at position 1 is now the paused one; the message names the owner's process id, which
    // here is this same process.
    start.command = "start";
    start.job = "1";
    ASSERT_EQ(Send(start, &answer), CJobRequestClient::Delivery::kAnswered);
    EXPECT_EQ(answer.status, 0) << answer.err;
    EXPECT_NE(answer.err.find("process id " + std::to_string(ProcessId())), std::string::npos);
    for (int i = 0; i < 2000 && scheduler.IsJobRunning(); ++i)
        queue.RunOne(std::chrono::milliseconds(5));
    EXPECT_EQ(manager.At(0)->state, JobState::FINISHED);
}

TEST_F(Owner, ARequestNotCarriedOutIsNeverAnswered) {
    // The owner closes with the request read but not yet carried out.
    JobRequest request = AddRequest(CopyJob(), false);
    JobAnswer answer;
    // The caller runs on its own thread, and the loop waits up to about 2 s until its request sits
    // in the owner's queue, read but not carried out.
    auto sent = std::async(std::launch::async,
                           [&] { return CJobRequestClient::Send(data, request, &answer, 5000); });
    for (int i = 0; i < 2000 && queue.PendingCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(queue.PendingCount(), 1u);
    // The server closes with one request pending; running the queue afterwards adds no job, and
    // the caller sees kDropped rather than an answer.
    server.Close();
    queue.RunPending();
    EXPECT_EQ(sent.get(), CJobRequestClient::Delivery::kDropped);
    EXPECT_EQ(manager.Count(), 0);
    // Closing the server also removes the socket file.
    EXPECT_FALSE(test::Exists(CJobRequestServer::SocketPath(data)));

    // Gone before the caller connects: nobody to hand it to.
    EXPECT_EQ(CJobRequestClient::Send(data, request, &answer, 1000),
              CJobRequestClient::Delivery::kNoOwner);

    // Connected, then the owner went before the request was sent.
    ASSERT_TRUE(server.Open(data).ok());
    // The caller connects while the owner is still open; after Close, sending still returns, but
    // receiving ends with kConnectionClosed and nothing is added.
    CLocalSocket early;
    ASSERT_TRUE(early.Connect(CJobRequestServer::SocketPath(data)).ok());
    server.Close();
    std::string text;
    early.SendMessage(EncodeRequest(request), 1000);
    EXPECT_EQ(early.ReceiveMessage(&text, 1000, 1000).code(), errc::kConnectionClosed);
    queue.RunPending();
    EXPECT_EQ(manager.Count(), 0);
}

// Nothing runs the queue here, so the 200 ms limit expires and the caller gets kTimedOut.
TEST_F(Owner, AnOwnerThatDoesNotAnswerIsGivenUpOn) {
    JobAnswer answer;
    JobRequest request;
    request.command = "pause";
    request.job = "1";
    // Nobody runs the owner's queue.
    EXPECT_EQ(CJobRequestClient::Send(data, request, &answer, 200),
              CJobRequestClient::Delivery::kTimedOut);
}

TEST_F(Owner, AnotherUserIsRefusedEvenWhenTheSocketIsOpenToAll) {
    // Only root can drop to uid 65534 in the child and so act as another user.
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to be another user";
    // Opened wide on purpose: the owner's own check must still refuse.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(data.c_str(), 0755);
    ::chmod(CJobRequestServer::SocketPath(data).c_str(), 0666);
    const JobRequest request = AddRequest(CopyJob(), false);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The child sets its group before its user, because after setuid it could no longer change its
    // group; exit code 3 marks that failure.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        JobAnswer answer;
        const auto delivery = CJobRequestClient::Send(data, request, &answer, 5000);
        // The child reports its delivery code, the answer's status and its error through the pipe
        // as one line.
        const std::string report = std::to_string(static_cast<int>(delivery)) + " " +
                                   std::to_string(answer.status) + " " + answer.err;
        ssize_t ignored = ::write(pipeFds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) queue.RunOne(std::chrono::milliseconds(5));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    char buffer[512] = {};
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer) - 1);
    ::close(pipeFds[0]);
    ASSERT_GT(n, 0);
    // Expects delivery code 0, status 1 and an error that begins with "refused".
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)).rfind("0 1 refused", 0), 0u) << buffer;
    // Running whatever is still queued must not add the refused job.
    queue.RunPending();
    EXPECT_EQ(manager.Count(), 0);
}

}  // namespace
}  // namespace kv
