# --mime: a Quoted-Printable part under a Korean label whose later lines
# decode to ISO-2022-KR (a quoted message, shift bytes and all) has those
# lines shifted on the first run, as its 8-bit output's lines are when
# read again; a second run changes nothing.
{
  printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: quoted\nMIME-Version: 1.0\n'
  printf 'Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n'
  for n in 1 2 3 4 5 6 7 8 9; do printf '=C7=D1=B1=DB %s\n' "$n"; done
  printf '> =1B$)C=0E=47=51=31=5B=0F =0E=46=6D=41=76=0F\n\n'
} > in.mbox
$KSMEND --mime --utf8 in.mbox out1.mbox
$KSMEND --mime --utf8 out1.mbox out2.mbox
tail -n 3 out1.mbox
cmp out1.mbox out2.mbox && echo "-- the same when read again"
$KSMEND --mime in.mbox ks1.mbox
$KSMEND --mime ks1.mbox ks2.mbox
cmp ks1.mbox ks2.mbox && echo "-- in KSC-5601 too"
