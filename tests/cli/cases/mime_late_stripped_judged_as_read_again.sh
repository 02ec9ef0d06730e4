# --mime: a Quoted-Printable part under a Korean label, or none, whose
# stripped Korean comes after its first lines of ASCII (a forwarded
# message's header) is judged on as many decoded lines as its 8-bit output
# is when read again: it is restored at once, and a second run changes
# nothing.
for label in '; charset=euc-kr' ''; do
  printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: fwd\nMIME-Version: 1.0\n'
  printf 'Content-Type: text/plain%s\nContent-Transfer-Encoding: quoted-printable\n\n' "$label"
  printf 'Hi Minsu,\n\nForwarding the minutes below.\n\n-----Original Message-----\n'
  printf 'From: Kim <kim@example.kr>\nSent: Friday, May 3, 1996 10:12 AM\nTo: Park <park@example.kr>\n'
  printf 'Subject: minutes\n\n'
  cat <<'BODY'
>H3gGO<<?d, 1hC6<v@T4O4Y.
Av3-AV H8@G 0a0z8& A$8.GX<- :83;5e834O4Y.
4Y@=3D H8@G4B 1]?d@O ?@HD << =3DC?! ?-834O4Y.
@Z7a4B C7:N FD@O@; :8=3DC1b 9Y6x4O4Y.
?9;j@: Av3-9x0z 00@L @/AvGO1b7N G_=3D@4O4Y.
@OA$@L 9Y2n8i 4Y=3DC >K7A 5e8.0Z=3D@4O4Y.
B|<.GO=3DG :P@: 8q?d@O1nAv 4d@eGX AV<<?d.
H8@G=3DG@: ;oC~ 4kH8@G=3DG@T4O4Y.
9_G% @Z7a4B 0"@Z AX:qGX ?@=3DC8i 5K4O4Y.
A!=3DI@: H8@G0! 3!3- 5Z?! GT22 8T=3D@4O4Y.
1C1]GQ A!@L @V@88i ?,6t AV<<?d.
0(;gGU4O4Y.

BODY
done > in.mbox
$KSMEND --mime --utf8 in.mbox out1.mbox
$KSMEND --mime --utf8 out1.mbox out2.mbox
cat out1.mbox
cmp out1.mbox out2.mbox && echo "-- the same when read again"
$KSMEND --mime in.mbox ks1.mbox
$KSMEND --mime ks1.mbox ks2.mbox
cmp ks1.mbox ks2.mbox && echo "-- in KSC-5601 too"
