# --mime: a text part is decoded and converted, its header says what it now
# is; an attachment is copied byte for byte; a plain message keeps its lines
# even where the line heuristics would have joined or decoded them.
printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?x9Gx2w==?= =?UTF-8?B?7Y647KeA?=\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="b"\n\n--b\nContent-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n=C7=D1=B1=DB =\n=C6=ED=C1=F6\n--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nx9Gx2w==\n--b--\n\nFrom b@example.org Sun Dec 13 09:00:00 2026\nSubject: plain\n\nthe sum is x =\n10\n' > in.mbox
$KSMEND --mime in.mbox
echo "-- --utf8:"
$KSMEND --mime --utf8 in.mbox
