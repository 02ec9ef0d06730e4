# A converted mailbox reads back whole, as mail readers read it; each row
# runs in both outputs (EUC-KR, then UTF-8). Regressions, issue 36.
F='From kim@example.ac.kr Tue Jan  6 10:00:00 1998'
H='MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n'
row() {  # name, then the input as printf writes it
  name=$1
  shift
  printf "$@" > in.mbox
  for mode in "" "--utf8"; do
    printf '%s%s:\n' "$name" "${mode:+ ($mode)}"
    $KSMEND --mime --force $mode in.mbox out.mbox
    # Every line of the body, and the header lines that say what it is.
    grep -av -e '^From: ' -e '^To: ' -e '^MIME-Version' out.mbox | sed 's/^/  /'
  done
}
# A decoded line that begins "From " is quoted: =46rom was written so that
# no line starts a message, and so was a forwarded message's separator.
row 'decoded From lines' "$F\n${H}Content-Transfer-Encoding: quoted-printable\n\n=C7=D1\n\n=46rom the desk of Kim\n>From the archive\n\n"
row 'Base64 From lines' "$F\n${H}Content-Transfer-Encoding: base64\n\nRnJvbSBraW1AZXhhbXBsZS5hYy5rciBUdWUgSmFuICA2IDEwOjAwOjAwIDE5OTgKx9EK\n\n"
# A "From " line without a sender and a date is body text: one message,
# converted to its end.
row 'From line that is text' "$F\n${H}\n\307\321\n\nFrom the book: \300\316\277\353\271\256\n\n"
# The line end before a boundary is the boundary's.
row 'last part' "$F\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n=C7=D1=B1=DB\n\n--XX--\n\n"
# Content-Length and Lines say the size of the body as it is now.
row 'sizes' "$F\n${H}Content-Transfer-Encoding: quoted-printable\nContent-Length: 13\nLines: 1\n\n=C7=D1=B1=DB\n\n"
# A part all ASCII keeps its label; decoded, it says 8bit.
row 'ASCII part' "$F\nMIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: quoted-printable\n\nSee you on Monday.=20\n\n"
# A decoded line over 998 bytes is written Quoted-Printable.
python3 -c '
import base64, sys
text = ("\xc7\xd1\xb1\xdb " * 250).encode("latin-1")
sys.stdout.write("From kim@example.ac.kr Tue Jan  6 10:00:00 1998\nMIME-Version: 1.0\n"
                 "Content-Type: text/html; charset=euc-kr\nContent-Transfer-Encoding: base64\n\n")
sys.stdout.write(base64.b64encode(text).decode() + "\n\n")' > long.mbox
for mode in "" "--utf8"; do
  $KSMEND --mime $mode long.mbox | awk '{ if (length($0) > n) n = length($0) }
    /^Content-Transfer-Encoding/ { print "long line" m ": " $0 } END { print "  longest line: " n }' m="${mode:+ ($mode)}"
done
# A folder with CR line ends is read at each CR; --mime writes LF.
printf "$F\rSubject: mac\rContent-Type: text/plain; charset=euc-kr\rContent-Transfer-Encoding: quoted-printable\r\r=C7=D1\r\r" > mac.mbox
$KSMEND --mime mac.mbox mac.out 2>&1
tr '\r\n' 'RN' < mac.out; echo
# The line modes read it at each CR too, and write it with CR.
$KSMEND -q mac.mbox | tr '\r\n' 'RN' | od -c | sed -n '$!p' | tail -3
