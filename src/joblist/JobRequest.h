#pragma once
// JobRequest and JobAnswer are what a process hands to the process that owns
// the job list, and what it gets back, over the owner's socket (see
// CJobRequestServer). On the wire each is one JSON object in one frame, with
// a version field "v"; a request of another version is refused, not
// guessed at. Plain values: no thread-safety concerns.
//
// Commands: "add" (job_xml: the job as the catalogue writes it; run: start
// it by the scheduling rules), "start", "restart", "run" (job may be empty:
// the first scheduled job), "pause", "delete", "up", "down", "drives"
// (source, target, backup), "undo" (started by the scheduling rules), "open" (arguments: a command
// line for the window, paths made absolute by the caller).

#include <cstddef>
#include <string>
#include <vector>

namespace kv {

struct JobRequest {
    static constexpr int kVersion = 1;
    // The largest frame either side reads: a job's XML with thousands of
    // sources fits, a runaway peer does not eat the owner's memory.
    static constexpr size_t kMaxSize = 16u << 20;

    std::string command;
    std::string job;  // a job id or 1-based row number
    std::string jobXml;
    bool run = false;
    bool yes = false;  // questions are answered Yes (the command line's --yes)
    std::string sourceDrive, targetDrive, backupDrive;
    std::vector<std::string> arguments;
};

struct JobAnswer {
    int status = 0;   // the exit status the caller ends with
    std::string out;  // what the caller prints on stdout (the new job's id)
    std::string err;  // what it prints on stderr, without the program's name
};

std::string EncodeRequest(const JobRequest& request);
// False when text is not a request of this version.
bool DecodeRequest(const std::string& text, JobRequest* request);
std::string EncodeAnswer(const JobAnswer& answer);
bool DecodeAnswer(const std::string& text, JobAnswer* answer);

}  // namespace kv
