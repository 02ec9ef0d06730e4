# --progress draws a progress line on standard error even into a pipe, and
# erases it at the end; without it, a pipe gets none.
i=0; while [ $i -lt 20000 ]; do printf "=C7=D1 line of quoted-printable text %05d\n" $i; i=$((i + 1)); done > in.txt
$KSMEND --progress in.txt out.txt 2> err.txt
echo "status $?"
tr '\r' '\n' < err.txt | grep -q "^ksmend: 0.9 of 0.9 MB, 100%, [0-9]* MB/s, 0:00 left *$" && echo "progress shown"
test "$(tail -c 1 err.txt | od -A n -c | tr -d ' ')" = '\r' && echo "line erased"
$KSMEND in.txt out2.txt 2> err2.txt
test -s err2.txt || echo "no progress without --progress"
cmp -s out.txt out2.txt && echo "same output"
