# The output is the input file, however it is spelt: refused, nothing
# truncated. Each line: the spelling, then the exit status and the input.
printf '=C7=D1\n' > in.txt
ln in.txt hard.txt
ln -s in.txt link.txt
try() {
  label=$1; shift
  "$@"
  echo "$label: $? $(cat in.txt)"
}
try same_path $KSMEND in.txt in.txt
try other_spelling $KSMEND in.txt ./in.txt
try symbolic_link $KSMEND in.txt link.txt
try hard_link $KSMEND hard.txt in.txt
try stdin_redirected sh -c '$0 - in.txt < in.txt' "$KSMEND"
try stdout_appended sh -c '$0 in.txt >> in.txt' "$KSMEND"
