# A warning names the file, the message and its Subject as written; under
# --recursive each file's warnings come under its name, before the summary,
# which counts the files with warnings. --stats under --mime counts as mail
# users count. An interruption says what it left. Regressions, issue 38.
cut='From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?yLjAxyDA2rfh?=\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n=C7=D1=B1=DB\n--b\nContent-Type: application/octet-stream; name=a.bin\nContent-Disposition: attachment; filename=a.bin\nContent-Transfer-Encoding: base64\n\nx9Gx\n'
whole='From b@example.kr Sun Dec 13 09:00:00 2026\nSubject: plain\n\nbody\n\n'
printf "$whole$cut" > Inbox.mbox
$KSMEND --mime --utf8 Inbox.mbox out.mbox
$KSMEND --mime Inbox.mbox out-ks.mbox
mkdir -p tree/a tree/b
cp Inbox.mbox tree/a/Inbox
printf "$whole" > tree/b/Sent
$KSMEND --recursive --mime --utf8 tree tree-out
$KSMEND --mime --utf8 --stats Inbox.mbox /dev/null
python3 - "$KSMEND" <<'PY'
import glob, os, re, signal, subprocess, sys, time
ksmend = sys.argv[1]
message = (b"From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: x\nMIME-Version: 1.0\n"
           b"Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n" +
           b"=C7=D1=B1=DB " * 60 + b"\n\n")
with open("big.mbox", "wb") as f:
    f.write(message * 200000)
with open("new.mbox", "wb") as f:
    f.write(b"old\n")
os.makedirs("big/sub")
for n in range(12):
    os.link("big.mbox", "big/sub/%02d.mbox" % n)
def interrupted(args, pattern):
    p = subprocess.Popen([ksmend] + args, stderr=subprocess.PIPE)
    while not glob.glob(pattern) and p.poll() is None:
        time.sleep(0.002)
    p.send_signal(signal.SIGINT)
    _, err = p.communicate()
    # How many files were done by then depends on the moment.
    said = re.sub(r"interrupted: \d+ of", "interrupted: N of", err.decode().strip())
    print("status %d: %s" % (p.returncode, said))
interrupted(["--mime", "--force", "big.mbox", "new.mbox"], ".new.mbox.ksmend-*")
print("new.mbox holds:", open("new.mbox").read().strip())
interrupted(["--recursive", "--jobs", "1", "--mime", "big", "big-out"], "big-out/sub/.*.ksmend-*")
PY
