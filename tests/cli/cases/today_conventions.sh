# With any long option the command line follows today's conventions: an
# error goes to standard error alone, one line with the fix where there is
# one, then where to read more; an output file that holds something is not
# replaced without --force. Regressions, issue 38.
printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?x9Gx2w==?=\n\nbody\n' > Inbox.mbox
printf 'From b@example.kr Sun Dec 13 09:00:00 2026\nSubject: sent\n\nmine\n' > Sent.mbox
mkdir Maildir
run() {
  "$KSMEND" "$@" > out.txt
  echo "$*: status $?, $(wc -c < out.txt) bytes on standard output"
}
run --utf-8 Inbox.mbox
run --mime -ab Inbox.mbox
run --mime --nomsb Inbox.mbox
run --mime --jobs lots Inbox.mbox
run --mime --utf8 nosuch.mbox
run --mime --utf8 Maildir new.mbox
# Two mailboxes given where one is meant: Sent.mbox is kept.
run --mime --utf8 Inbox.mbox Sent.mbox
cat Sent.mbox
run --mime --utf8 --force Inbox.mbox Sent.mbox
cat Sent.mbox
# Without a long option, the original command line: the usage text.
run -ab Inbox.mbox
run nosuch.mbox
