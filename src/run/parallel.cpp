#include "run/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "line_loop/line_filter.h"
#include "run/chunks.h"
#include "run/heap.h"
#include "mime/mime_filter.h"

namespace ksmend {

FilterStats filter_all(LineSource& lines, const FilterSetup& setup, ByteSink& out,
                       FilterEvents* events) {
  return setup.mime() ? filter_mime(lines, setup.options(), out, events)
                      : filter_lines(lines, setup.options(), out);
}

namespace {

struct Job {
  ByteBuffer input;
  ByteSink output;
  FilterStats stats;
  KeptEvents events;  // told again when the output is written
  bool done = false;
};

// Filters a chunk; one that memory cannot be had for is counted, not
// thrown across threads.
void filter_chunk(Job& job, const FilterSetup& setup) {
  try {
    MemoryLines chunk(job.input.view());
    job.stats = filter_all(chunk, setup, job.output, &job.events);
  } catch (const std::bad_alloc&) {
    job.stats = {};
    job.stats.out_of_memory = 1;
  }
}

// The lines of an outsize stretch: its start, then the rest as read.
class OutsizeLines final : public LineSource {
 public:
  OutsizeLines(std::string_view start, ChunkReader& rest) : start_(start), rest_(rest) {}
  bool next_line(std::string_view& line) override {
    if (start_.next_line(line)) return true;
    return rest_.stream_line(line);
  }
  bool next_text(std::string_view& text, bool& open) override {
    open = false;
    if (start_.next_lines(text)) return true;
    return rest_.stream_text(text, open);
  }

 private:
  MemoryLines start_;
  ChunkReader& rest_;
};

// The threads of one input and the chunks in their hands: chunks read in
// order on this thread, filtered on any, written in order by the thread
// that finds the next one done (most often the one that filtered it, whose
// cache holds its output), one thread at a time. The reading
// thread filters too, whenever the chunks in hand wait for a thread: so
// the workers are one fewer than the threads asked for, and no more
// threads run than there are cores for them. A worker is started only
// when chunks wait that neither an idle worker nor this thread could
// take: a short input starts none.
class ChunkPool {
 public:
  ChunkPool(unsigned jobs, const MakeSetup& make_setup, ByteSink& out, const ChunkLimits& limits,
            FilterEvents* events)
      : jobs_(jobs),
        make_setup_(make_setup),
        out_(out),
        events_(events),
        chunk_size_(limits.chunk_size),
        budget_(std::size_t{jobs} * (2 * limits.chunk_size + limits.largest)),
        kept_size_(limits.chunk_size + (std::size_t{64} << 10)),
        own_(make_setup()) {}
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;
  // However the run ends, no worker is left running.
  ~ChunkPool() { close(); }

  FilterStats run(ByteSource& input, const ChunkLimits& limits);

 private:
  void work();
  // Until `ready` holds: filters the chunk that has waited longest for a
  // thread, or, when every chunk in hand has one, waits for one to be
  // done or written.
  template <class Ready>
  void help_until(std::unique_lock<std::mutex>& lock, const Ready& ready);
  // Writes the jobs at the front that are done, unless another thread is
  // writing them. Called with the lock held; it is let go while writing.
  void write_done(std::unique_lock<std::mutex>& lock);
  // Until every job in hand is written.
  void write_all(std::unique_lock<std::mutex>& lock) {
    help_until(lock, [&] { return in_order_.empty() && !writing_; });
  }
  // A stretch too large for a chunk goes through this thread, after
  // everything before it.
  void filter_outsize(const ByteBuffer& start, ChunkReader& reader);
  // The chunk's bytes go to a job, and the job's old buffer becomes the
  // next chunk's.
  void hand_out(ByteBuffer& chunk);
  void close();

  const unsigned jobs_;
  const MakeSetup& make_setup_;
  ByteSink& out_;
  FilterEvents* events_;
  const std::size_t chunk_size_;
  // Bytes in hand: two usual chunks a thread, and room for each thread to
  // hold one of the largest (a message of a few megabytes under --mime),
  // so that a folder of large messages keeps every thread busy.
  const std::size_t budget_;
  // A usual chunk, with room for the line that ends past its size.
  const std::size_t kept_size_;

  std::mutex mutex_;
  // Each event wakes only the thread that waits for it: a new chunk one
  // worker, a chunk done the reading thread. Waking every thread for every
  // event cost more than the filtering itself where there are many cores.
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<std::unique_ptr<Job>> in_order_;  // read, not yet written
  std::deque<Job*> to_do_;
  bool closing_ = false;
  std::size_t held_ = 0;  // input bytes of the jobs in in_order_
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;  // workers waiting for a chunk
  bool writing_ = false;  // a thread is writing the jobs at the front
  bool stopped_ = false;  // the output failed, or a chunk could not be filtered
  bool may_start_ = true;
  const std::unique_ptr<FilterSetup> own_;  // this thread's
  FilterStats total_;  // of the jobs written: touched by the writing thread alone
  // Jobs written are used again: their buffers keep their size, so that
  // no chunk is grown or faulted in afresh.
  std::vector<std::unique_ptr<Job>> spare_;
};

void ChunkPool::work() {
  // Each worker makes its own setup, beside the others.
  const std::unique_ptr<FilterSetup> setup = make_setup_();
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      work_ready_.wait(lock, [&] { return closing_ || !to_do_.empty(); });
      --idle_;
      if (to_do_.empty()) return;
      job = to_do_.front();
      to_do_.pop_front();
    }
    filter_chunk(*job, *setup);
    std::unique_lock lock(mutex_);
    job->done = true;
    write_done(lock);
  }
}

template <class Ready>
void ChunkPool::help_until(std::unique_lock<std::mutex>& lock, const Ready& ready) {
  while (!ready()) {
    if (to_do_.empty()) {
      job_done_.wait(lock);
      continue;
    }
    Job* job = to_do_.front();
    to_do_.pop_front();
    lock.unlock();
    filter_chunk(*job, *own_);
    lock.lock();
    job->done = true;
    write_done(lock);
  }
}

void ChunkPool::write_done(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;
  writing_ = true;
  while (!in_order_.empty() && in_order_.front()->done) {
    std::unique_ptr<Job> job = std::move(in_order_.front());
    in_order_.pop_front();
    lock.unlock();
    // After a chunk that failed, nothing more is written: the output
    // would have a hole. Memory that cannot be had here fails the input
    // as in the filter, not the thread.
    try {
      if (total_.out_of_memory == 0) out_.append(job->output.view());
      if (events_ != nullptr) job->events.replay(*events_, total_.messages);
      total_ += job->stats;
    } catch (const std::bad_alloc&) {
      ++total_.out_of_memory;
    }
    const bool stop = out_.failed() || total_.out_of_memory > 0;
    lock.lock();
    stopped_ = stopped_ || stop;
    held_ -= job->input.size();
    // A large message's buffers go; the usual sizes are kept for reuse.
    if (job->input.capacity() > 2 * kept_size_ || job->output.capacity() > 4 * kept_size_) continue;
    job->output.clear();
    job->done = false;
    spare_.push_back(std::move(job));
  }
  writing_ = false;
  // The reading thread may wait for room, or for the last to be written.
  job_done_.notify_one();
}

void ChunkPool::filter_outsize(const ByteBuffer& start, ChunkReader& reader) {
  {
    std::unique_lock lock(mutex_);
    write_all(lock);
  }
  OutsizeLines outsize(start.view(), reader);
  KeptEvents kept(events_ != nullptr && events_->wants_messages());
  const FilterStats done = filter_all(outsize, *own_, out_, &kept);
  if (events_ != nullptr) kept.replay(*events_, total_.messages);
  total_ += done;
}

void ChunkPool::hand_out(ByteBuffer& chunk) {
  std::unique_ptr<Job> job;
  {
    const std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      job = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!job) {
    job = std::make_unique<Job>();
    job->events = KeptEvents(events_ != nullptr && events_->wants_messages());
    // Room for a usual chunk's output at once: grown by doubling, it
    // would touch twice the pages.
    (void)job->output.reserve(kept_size_);
  }
  job->input.swap(chunk);
  if (chunk.capacity() < chunk_size_) chunk.reserve(kept_size_);
  bool start_worker = false;
  {
    const std::lock_guard lock(mutex_);
    held_ += job->input.size();
    to_do_.push_back(job.get());
    in_order_.push_back(std::move(job));
    start_worker = to_do_.size() > idle_ + 1 && workers_.size() + 1 < jobs_;
  }
  if (start_worker && may_start_) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had (a limit on processes): this one goes on
      // with those there are.
      may_start_ = false;
    }
  }
  work_ready_.notify_one();
}

FilterStats ChunkPool::run(ByteSource& input, const ChunkLimits& limits) {
  ChunkReader reader(input, limits);
  ByteBuffer chunk;
  chunk.reserve(kept_size_);
  for (;;) {
    {
      // No more chunks in hand than the threads can use, and no more bytes
      // than the budget.
      std::unique_lock lock(mutex_);
      write_done(lock);
      help_until(lock, [&] {
        return stopped_ || in_order_.empty() ||
               (in_order_.size() < 2 * std::size_t{jobs_} && held_ < budget_);
      });
      if (stopped_) break;
    }
    const ChunkReader::Kind kind = reader.next(chunk);
    if (kind == ChunkReader::Kind::end) break;
    if (kind == ChunkReader::Kind::outsize)
      filter_outsize(chunk, reader);
    else
      hand_out(chunk);
  }
  {
    std::unique_lock lock(mutex_);
    write_all(lock);
  }
  close();
  return total_;
}

void ChunkPool::close() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    to_do_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
}

}  // namespace

FilterStats filter_in_chunks(ByteSource& input, unsigned jobs, const MakeSetup& make_setup,
                             ByteSink& out, ChunkLimits limits, FilterEvents* events) {
  keep_freed_buffers(limits.largest);
  ChunkPool pool(jobs, make_setup, out, limits, events);
  return pool.run(input, limits);
}

}  // namespace ksmend
