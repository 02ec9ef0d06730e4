# Where no thread can be started (a limit on processes, on memory), ksmend
# goes on with the threads it has, down to the one it runs on: a file, a
# stream and a tree come out as with --jobs 1, and the run succeeds. A
# stand-in for pthread_create that always fails stands for the limit.
cat > nothreads.c <<'C'
#include <errno.h>
#include <pthread.h>
int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                   void *arg) {
  (void)thread; (void)attr; (void)start; (void)arg;
  return EAGAIN;
}
C
cc -shared -fPIC -o nothreads.so nothreads.c || exit 1
# The sanitizers' runtime wants to be loaded first; here it may not be.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
cp "$SAMPLES/sample.mbox" in.mbox
i=0; while [ $i -lt 10 ]; do cat in.mbox in.mbox > twice.mbox; mv twice.mbox in.mbox; i=$((i + 1)); done
mkdir -p tree/a && cp in.mbox tree/a/x.mbox
for mode in "" "--mime"; do
  $KSMEND --force --jobs 1 $mode in.mbox one.out 2>/dev/null
  LD_PRELOAD=./nothreads.so $KSMEND --force --jobs 8 $mode in.mbox eight.out 2>/dev/null
  echo "file, --jobs 8 $mode: $?"
  LD_PRELOAD=./nothreads.so $KSMEND --jobs 8 $mode < in.mbox > piped.out 2>/dev/null
  echo "stream, --jobs 8 $mode: $?"
  if cmp -s one.out eight.out && cmp -s one.out piped.out; then echo "same: $mode"; else echo "differs: $mode"; fi
done
LD_PRELOAD=./nothreads.so $KSMEND --recursive --jobs 4 tree out 2>/dev/null
echo "tree: $?"
$KSMEND --force --jobs 1 in.mbox one.out 2>/dev/null
cmp -s one.out out/a/x.mbox && echo "tree same"
