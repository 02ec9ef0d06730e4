# A converted tree keeps what cp -p keeps: permission bits (a private
# mbox stays private), access and modification times of files and
# folders, the owner when run as root; and every folder, empty ones too,
# so that a Maildir keeps cur/, new/ and tmp/.
mkdir -p src/Mail/cur src/Mail/new src/Mail/tmp src/empty
export TZ=UTC
printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: hi\n\n=C7=D1\n' > src/private.mbox
printf 'Subject: hi\n\nbody\n' > src/Mail/cur/1.msg
printf 'not mail\n' > src/notes.txt
chmod 600 src/private.mbox
chmod 640 src/notes.txt
chmod 700 src/Mail
chmod 500 src/empty
touch -d '1998-05-17 10:20:30' src/private.mbox src/notes.txt src/Mail/cur/1.msg
touch -a -d '1999-01-02 03:04:05' src/private.mbox
touch -d '1997-01-01 00:00:00' src/Mail/cur src/Mail/new src/Mail/tmp src/Mail src/empty src
if [ "$(id -u)" = 0 ]; then chown 65534:65534 src/notes.txt; fi
$KSMEND --recursive --mime src dst 2>/dev/null
echo "status $?"
for f in private.mbox notes.txt Mail Mail/cur Mail/cur/1.msg Mail/new Mail/tmp empty; do
  echo "$f: $(stat -c '%A %y' "dst/$f")"
done
echo ".: $(stat -c '%A %y' dst)"
echo "accessed: $(stat -c '%x' dst/private.mbox)"
if [ "$(id -u)" = 0 ]; then
  echo "owner: $(stat -c '%u:%g' dst/notes.txt)"
else
  echo "owner: 65534:65534"
fi
python3 -c 'import mailbox, sys; m = mailbox.Maildir(sys.argv[1]); m.add(b"Subject: new\n\nx\n"); print("Maildir.add:", len(m))' dst/Mail
