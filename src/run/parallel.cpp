#include "run/parallel.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

}  // namespace

FilterStats filter_in_chunks(ByteSource& input, unsigned jobs, const MakeSetup& make_setup,
                             ByteSink& out, ChunkLimits limits, FilterEvents* events) {
  const std::size_t chunk_size = limits.chunk_size;
  const std::size_t largest = limits.largest;
#ifdef __GLIBC__
  // Chunks and their outputs are megabytes each, and come and go all the
  // time: kept in the heap rather than mapped and unmapped afresh, their
  // pages are not faulted in again for every chunk.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(4 * largest, 1U << 30)));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(8 * largest, 1U << 30)));
#endif
  std::mutex mutex;
  // Each event wakes only the thread that waits for it: a new chunk one
  // worker, a chunk done the reading thread. Waking every thread for every
  // event cost more than the filtering itself where there are many cores.
  std::condition_variable work_ready;
  std::condition_variable job_done;
  std::deque<std::unique_ptr<Job>> in_order;  // read, not yet written
  std::deque<Job*> to_do;
  bool closing = false;
  std::size_t held = 0;  // input bytes of the jobs in in_order
  // Bytes in hand: two usual chunks a thread, and room for each thread to
  // hold one of the largest (a message of a few megabytes under --mime),
  // so that a folder of large messages keeps every thread busy.
  const std::size_t budget = std::size_t{jobs} * (2 * chunk_size + largest);
  // A usual chunk, with room for the line that ends past its size.
  const std::size_t kept_size = chunk_size + (std::size_t{64} << 10);

  // The reading thread filters too, whenever the chunks in hand wait for
  // a thread: so the workers are one fewer than the threads asked for,
  // and no more threads run than there are cores for them. A worker is
  // started only when chunks wait that neither an idle worker nor this
  // thread could take: a short input starts none.
  std::vector<std::thread> workers;
  std::size_t idle = 0;  // workers waiting for a chunk
  bool may_start = true;
  const auto filter_job = filter_chunk;
  const auto worker = [&] {
    // Each worker makes its own setup, beside the others.
    const std::unique_ptr<FilterSetup> setup = make_setup();
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex);
        ++idle;
        work_ready.wait(lock, [&] { return closing || !to_do.empty(); });
        --idle;
        if (to_do.empty()) return;
        job = to_do.front();
        to_do.pop_front();
      }
      filter_job(*job, *setup);
      {
        const std::lock_guard lock(mutex);
        job->done = true;
      }
      job_done.notify_one();
    }
  };

  const std::unique_ptr<FilterSetup> own = make_setup();  // this thread's
  // Until `ready` holds: filters the chunk that has waited longest for a
  // thread, or, when every chunk in hand has one, waits for one to be done.
  const auto help_until = [&](std::unique_lock<std::mutex>& lock, const auto& ready) {
    while (!ready()) {
      if (to_do.empty()) {
        job_done.wait(lock);
        continue;
      }
      Job* job = to_do.front();
      to_do.pop_front();
      lock.unlock();
      filter_job(*job, *own);
      lock.lock();
      job->done = true;
    }
  };

  FilterStats total;
  // Jobs written are used again: their buffers keep their size, so that
  // no chunk is grown or faulted in afresh.
  std::vector<std::unique_ptr<Job>> spare;
  // Writes the jobs at the front that are done; with `all`, sees every
  // job done first.
  const auto write_done = [&](bool all) {
    for (;;) {
      std::unique_ptr<Job> job;
      {
        std::unique_lock lock(mutex);
        if (in_order.empty()) return;
        if (all)
          help_until(lock, [&] { return in_order.front()->done; });
        else if (!in_order.front()->done)
          return;
        job = std::move(in_order.front());
        in_order.pop_front();
      }
      // After a chunk that failed, nothing more is written: the output
      // would have a hole.
      if (total.out_of_memory == 0) out.append(job->output.view());
      if (events != nullptr) job->events.replay(*events, total.messages);
      total += job->stats;
      held -= job->input.size();
      // A large message's buffers go; the usual sizes are kept for reuse.
      if (job->input.capacity() > 2 * kept_size || job->output.capacity() > 4 * kept_size) continue;
      job->output.clear();
      job->done = false;
      spare.push_back(std::move(job));
    }
  };

  ChunkReader reader(input, limits);
  ByteBuffer chunk;
  chunk.reserve(kept_size);
  for (;;) {
    write_done(false);
    if (out.failed() || total.out_of_memory > 0) break;
    {
      // No more chunks in hand than the threads can use, and no more bytes
      // than the budget.
      std::unique_lock lock(mutex);
      help_until(lock, [&] {
        return in_order.empty() || (in_order.size() < 2 * std::size_t{jobs} && held < budget) ||
               in_order.front()->done;
      });
    }
    write_done(false);
    const ChunkReader::Kind kind = reader.next(chunk);
    if (kind == ChunkReader::Kind::end) break;
    if (kind == ChunkReader::Kind::outsize) {
      // Everything before it is written first, then it goes through here.
      write_done(true);
      OutsizeLines outsize(chunk.view(), reader);
      KeptEvents kept;
      const FilterStats done = filter_all(outsize, *own, out, &kept);
      if (events != nullptr) kept.replay(*events, total.messages);
      total += done;
      continue;
    }
    std::unique_ptr<Job> job;
    if (spare.empty()) {
      job = std::make_unique<Job>();
      // Room for a usual chunk's output at once: grown by doubling, it
      // would touch twice the pages.
      (void)job->output.reserve(kept_size);
    } else {
      job = std::move(spare.back());
      spare.pop_back();
    }
    // The chunk's bytes go to the job, and the job's old buffer becomes
    // the next chunk's.
    job->input.swap(chunk);
    if (chunk.capacity() < chunk_size) chunk.reserve(kept_size);
    bool start_worker = false;
    {
      const std::lock_guard lock(mutex);
      held += job->input.size();
      to_do.push_back(job.get());
      in_order.push_back(std::move(job));
      start_worker = to_do.size() > idle + 1 && workers.size() + 1 < jobs;
    }
    if (start_worker && may_start) {
      try {
        workers.emplace_back(worker);
      } catch (const std::system_error&) {
        // No thread to be had (a limit on processes): this one goes on
        // with those there are.
        may_start = false;
      }
    }
    work_ready.notify_one();
  }
  write_done(true);
  {
    const std::lock_guard lock(mutex);
    closing = true;
    to_do.clear();
  }
  work_ready.notify_all();
  for (std::thread& t : workers) t.join();
  return total;
}

}  // namespace ksmend
