# --recursive SRC DST converts every mail folder of a tree to the same path
# under DST, each byte for byte as converting it alone would, copies other
# files as they are (listed on standard error), reports a file that fails
# and goes on, and refuses a DST inside SRC or one that is not empty.
mkdir -p src/Maildir/cur src/Maildir/new src/sub/deep
printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?x9Gx2w==?=\nMIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n=C7=D1=B1=DB\n\n' > src/inbox
printf 'Return-Path: <kim@example.kr>\nSubject: =?EUC-KR?Q?=C7=D1?=\n\nbody\n' > src/Maildir/cur/1.msg
printf 'Subject: plain\n\nGQ1[@L :80|5H 1[@; @P>n :8>R=@4O4Y.\n' > src/Maildir/new/2.msg
printf '\211PNG\r\n\032\nbinary =C7=D1\n' > src/photo.png
cp src/inbox src/sub/deep/old.mbox
$KSMEND --recursive --mime --utf8 src dst
echo "status $?"
for f in inbox Maildir/cur/1.msg Maildir/new/2.msg sub/deep/old.mbox; do
  $KSMEND --mime --utf8 --force "src/$f" alone.out
  cmp -s alone.out "dst/$f" && echo "same as alone: $f"
done
cmp -s src/photo.png dst/photo.png && echo "copied: photo.png"
$KSMEND --recursive src dst
echo "not empty: $?"
$KSMEND --recursive src src/out
echo "inside: $?"
# A file that fails among good ones: "sub" is a file where a folder must be.
mkdir other
printf 'x\n' > other/sub
$KSMEND --recursive --force src other
echo "one failed: $?"
test -s other/inbox && echo "the rest went on"
