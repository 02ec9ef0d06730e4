# --update on one file, as on a tree: an output at least as new as its
# input is left, an older one is made again, a missing one is made; so a
# file-by-file run over many hosts, cut off, is simply run again.
printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?x9Gx2w==?=\n\nbody\n' > Inbox.mbox
touch -d '2001-01-01 00:00:00' Inbox.mbox
run() {
  "$KSMEND" "$@"
  echo "$*: status $?: $(head -c 60 new.mbox | tr '\n' ' ')"
}
run --mime --utf8 --update Inbox.mbox new.mbox
printf 'left alone\n' > new.mbox
run --mime --utf8 --update Inbox.mbox new.mbox
touch -d '2000-01-01 00:00:00' new.mbox
run --mime --utf8 --update Inbox.mbox new.mbox
