# --mime: a Quoted-Printable part under a label that names no charset, or
# under Latin-1, whose Korean comes after its first lines of ASCII, is
# judged on as many decoded lines as its 8-bit output is when read again:
# it is converted at once (not garbled as Latin-1), and a second run
# changes nothing.
for label in ks_c_5601-19877 iso-8859-1; do
  printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: late\nMIME-Version: 1.0\n'
  printf 'Content-Type: text/plain; charset=%s\nContent-Transfer-Encoding: quoted-printable\n\n' "$label"
  for n in 1 2 3 4 5 6 7 8 9 10; do printf 'line %s of plain ASCII text\n' "$n"; done
  printf '=C7=D1=B1=DB =C6=ED=C1=F6\n\n'
done > in.mbox
$KSMEND --mime --utf8 -a in.mbox out1.mbox
$KSMEND --mime --utf8 -a out1.mbox out2.mbox
cat out1.mbox
cmp out1.mbox out2.mbox && echo "-- the same when read again"
