# Under --mime: a text file sent as an attachment keeps its bytes; a
# forwarded message whose text became 8-bit says so; every unstructured
# and address field is restored as Subject and From are; white space
# between encoded words folded onto two lines goes; --stats counts the
# messages and the parts decoded, as mail users count.
python3 - <<'PY'
import base64
def stripped(text):
    return bytes(b & 0x7F for b in text.encode("euc_kr")).decode("ascii")
subject = stripped("회의 자료를 보내 드립니다")
name = stripped("김철수")
memo = base64.encodebytes("메모 파일입니다.\n".encode("euc_kr")).decode()
qp = "".join("=%02X" % b for b in "안녕하세요".encode("euc_kr"))
with open("in.mbox", "w") as f:
    f.write(f"""From a@example.kr Sun Dec 13 09:00:00 2026
Subject: {subject}
Thread-Topic: {subject}
Resent-From: {name} <kim@example.kr>
Resent-To: {name} <lee@example.kr>
Comments: =?EUC-KR?B?x9Gx2w==?= 
 =?EUC-KR?B?x9Gx2w==?=
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="b1"

--b1
Content-Type: text/plain; charset=euc-kr
Content-Disposition: attachment; filename="memo.txt"
Content-Transfer-Encoding: base64

{memo}
--b1
Content-Type: message/rfc822
Content-Transfer-Encoding: 7bit

Subject: forwarded
MIME-Version: 1.0
Content-Type: text/plain; charset=euc-kr
Content-Transfer-Encoding: quoted-printable

{qp}=
{qp}=
{qp}

--b1--
""")
PY
$KSMEND --mime --utf8 --stats in.mbox out.mbox 2> stats.txt
echo "status $?"
grep -E '^(Subject|Thread-Topic|Resent-From|Resent-To|Comments):' out.mbox
python3 -c '
import email
def parts(path):
    m = email.message_from_binary_file(open(path, "rb"))
    return list(m.walk())
sent = [p for p in parts("in.mbox") if p.get_filename() == "memo.txt"][0]
saved = [p for p in parts("out.mbox") if p.get_filename() == "memo.txt"][0]
same = sent.get_payload(decode=True) == saved.get_payload(decode=True)
print("attachment:", "the file that was sent" if same else "CHANGED")
forwarded = [p for p in parts("out.mbox") if p.get_content_type() == "message/rfc822"][0]
print("forwarded:", forwarded["Content-Transfer-Encoding"])
'
grep -E 'decoded from Quoted-Printable|^messages' stats.txt
