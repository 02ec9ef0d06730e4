# --mime: a Quoted-Printable part under a label that names no charset,
# whose Korean comes after its first lines of ASCII, is judged on as many
# decoded lines as its 8-bit output is when read again: it is converted at
# once, and a second run changes nothing.
{
  printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: late\nMIME-Version: 1.0\n'
  printf 'Content-Type: text/plain; charset=ks_c_5601-19877\nContent-Transfer-Encoding: quoted-printable\n\n'
  for n in 1 2 3 4 5 6 7 8 9 10; do printf 'line %s of plain ASCII text\n' "$n"; done
  printf '=C7=D1=B1=DB =C6=ED=C1=F6\n'
} > in.mbox
$KSMEND --mime --utf8 -a in.mbox out1.mbox
$KSMEND --mime --utf8 -a out1.mbox out2.mbox
cat out1.mbox
cmp out1.mbox out2.mbox && echo "-- the same when read again"
