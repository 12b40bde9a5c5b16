#include "exec/CopyChecker.h"

#include <unordered_map>
#include <utility>

namespace kv {
namespace {

// A batch this small flushes file by file: a file system flush would also
// wait for whatever else is being written there.
constexpr size_t kFileSystemFlushFrom = 3;
// Files up to this size are read ahead, this many at a time, so that the
// device serves their reads together instead of one after the other.
constexpr int64_t kPrefetchMaxSize = 1 << 20;
constexpr size_t kPrefetchAhead = 32;
// The files a batch holds open at once.
constexpr size_t kMaxBatchFiles = 256;
// A batch starts once this many copies or bytes wait, or when the job waits
// for one of them; smaller batches would flush too often.
constexpr size_t kBatchFiles = 64;
constexpr int64_t kBatchBytes = int64_t{64} << 20;

}  // namespace

CCopyChecker::CCopyChecker(IFileSystem& fs, size_t bufferSize, std::function<bool()> stop)
    : fs_(fs), bufferSize_(bufferSize), stop_(std::move(stop)), buffer_(new char[bufferSize]) {}

CCopyChecker::~CCopyChecker() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        cancel_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint64_t CCopyChecker::Submit(std::vector<std::string> outputs, int64_t bytes) {
    auto request = std::make_unique<Request>();
    request->outputs = std::move(outputs);
    request->bytes = bytes * static_cast<int64_t>(request->outputs.size());
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ticket = request->ticket = ++lastTicket_;
        waitingBytes_ += request->bytes;
        requests_.push_back(std::move(request));
        if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
    }
    wake_.notify_all();
    return ticket;
}

CCopyChecker::Outcome CCopyChecker::Wait(uint64_t ticket) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // Requests before this one were waited for, or dropped by Cancel.
        while (!requests_.empty() && requests_.front()->ticket < ticket &&
               requests_.front()->done) {
            requests_.pop_front();
            if (next_ > 0) --next_;
        }
        if (requests_.empty() || requests_.front()->ticket != ticket) {
            Outcome lost;
            lost.stopped = true;  // cannot happen: waited out of order or after Cancel
            return lost;
        }
        if (requests_.front()->done) {
            Outcome outcome = std::move(requests_.front()->outcome);
            requests_.pop_front();
            if (next_ > 0) --next_;
            return outcome;
        }
        // The thread starts on it now, whatever else has come.
        if (wanted_ < ticket) {
            wanted_ = ticket;
            wake_.notify_all();
        }
        done_.wait(guard);
    }
}

void CCopyChecker::Cancel() {
    std::unique_lock<std::mutex> guard(lock_);
    cancel_ = true;
    done_.wait(guard, [this] { return !busy_; });
    requests_.clear();
    next_ = 0;
    waitingBytes_ = 0;
    cancel_ = false;
}

void CCopyChecker::Work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] {
            if (quit_) return true;
            const size_t waiting = requests_.size() - next_;
            return waiting > 0 && (waiting >= kBatchFiles || waitingBytes_ >= kBatchBytes ||
                                   requests_[next_]->ticket <= wanted_);
        });
        if (quit_) return;
        std::vector<Request*> batch;
        size_t files = 0;
        while (next_ < requests_.size() && files < kMaxBatchFiles) {
            Request* request = requests_[next_++].get();
            files += request->outputs.size();
            waitingBytes_ -= request->bytes;
            batch.push_back(request);
        }
        busy_ = true;
        guard.unlock();
        CheckBatch(batch);
        guard.lock();
        busy_ = false;
        for (Request* request : batch) request->done = true;
        done_.notify_all();
    }
}

void CCopyChecker::CheckBatch(std::vector<Request*>& batch) {
    struct Output {
        Request* request;
        size_t index;
        std::unique_ptr<IFile> file;
        FileInfo info;
    };
    auto fail = [](Request* request, const Status& error, const std::string& path) {
        if (!request->outcome.error.ok()) return;
        request->outcome.error = error;
        request->outcome.errorPath = path;
    };
    auto stopping = [this] {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (cancel_) return true;
        }
        return stop_ && stop_();
    };

    // Open every output: the handles serve the flush, the dropping of the
    // pages and the reading.
    std::vector<Output> outputs;
    for (Request* request : batch) {
        request->outcome.digests.assign(request->outputs.size(), ContentDigest{});
        for (size_t i = 0; i < request->outputs.size(); ++i) {
            Output output{request, i, nullptr, FileInfo()};
            Status s = fs_.OpenForRead(request->outputs[i], &output.file);
            if (!s.ok()) {
                fail(request, s, request->outputs[i]);
                break;
            }
            if (!output.file->Stat(&output.info).ok()) output.info = FileInfo();
            outputs.push_back(std::move(output));
        }
    }

    // The data must be on the device before it can be read back from there.
    // A flush that failed is the failure of the file it was made through;
    // the others are then flushed one by one, so that each is told its own.
    std::unordered_map<uint64_t, bool> flushed;  // by device: the file system flush worked
    if (outputs.size() >= kFileSystemFlushFrom) {
        for (Output& output : outputs) {
            if (flushed.count(output.info.device)) continue;
            const Status s = output.file->SyncFileSystem();
            flushed[output.info.device] = s.ok();
        }
    }
    for (Output& output : outputs) {
        auto device = flushed.find(output.info.device);
        const Status s = device != flushed.end() && device->second ? output.file->DropCleanPages()
                                                                   : output.file->DropCache();
        if (!s.ok()) fail(output.request, s, output.request->outputs[output.index]);
    }

    size_t prefetched = 0;
    for (size_t k = 0; k < outputs.size(); ++k) {
        for (; prefetched < outputs.size() && prefetched < k + kPrefetchAhead; ++prefetched) {
            const Output& ahead = outputs[prefetched];
            if (ahead.request->outcome.error.ok() && ahead.info.size <= kPrefetchMaxSize)
                ahead.file->PrefetchPages();
        }
        Output& output = outputs[k];
        Request* request = output.request;
        if (!request->outcome.error.ok() || request->outcome.stopped) continue;
        CContentHash hash;
        for (;;) {
            if (stopping()) {
                for (size_t rest = k; rest < outputs.size(); ++rest)
                    outputs[rest].request->outcome.stopped = true;
                return;
            }
            size_t got = 0;
            const Status s = output.file->Read(buffer_.get(), bufferSize_, &got);
            if (!s.ok()) {
                fail(request, s, request->outputs[output.index]);
                break;
            }
            if (got == 0) {
                request->outcome.digests[output.index] = hash.Digest();
                break;
            }
            hash.Update(buffer_.get(), got);
        }
        output.file.reset();
    }
}

}  // namespace kv
