# --report writes a page beside the conversion, whole, only with --mime,
# never over the mail or over a page that holds something without --force;
# a tree's page tells of every file.
printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?x9Gx2w==?=\n\nbody\n' > Inbox.mbox
run() {
  "$KSMEND" "$@" > out.txt
  echo "$*: status $?"
}
run --report page.html Inbox.mbox
run --mime --report
run --mime --utf8 --report Inbox.mbox Inbox.mbox new.mbox
run --mime --utf8 --report page.html Inbox.mbox new.mbox
grep -c '<tr data-f=' page.html
grep -o 'data-stat="changed">[0-9]*' page.html
run --mime --utf8 --report page.html Inbox.mbox again.mbox
[ -e again.mbox ] || echo "again.mbox not written"
run --mime --utf8 --force --report=page.html Inbox.mbox again.mbox
mkdir -p src/box/cur && cp Inbox.mbox src/box/cur/1 && printf 'not mail\n' > src/notes.txt
run --recursive --mime --utf8 --report tree.html src dst
grep -o '<td>box</td><td>1</td><td>0</td><td>1</td>' tree.html
