# A Maildir as Dovecot keeps it: each message's name gives its size (",S=")
# and its size with CR LF line ends (",W="), which the server checks the
# file against; its index files describe the old bytes. The converted
# names give the new sizes, the flags after ":2," as they were; the index
# files are left out and listed, the user's settings copied. Regression,
# issue 36.
mkdir -p src/Maildir/cur src/Maildir/new src/Maildir/tmp
msg='Subject: =?euc-kr?B?x9Gx2w==?=\nMIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n=C7=D1=B1=DB\n'
printf "$msg" > "src/Maildir/cur/1000.M1P1.host,S=136,W=142:2,Sa"
printf "$msg" > "src/Maildir/new/1001.M2P1.host,S=136,W=142"
printf "$msg" > "src/Maildir/cur/1002.M3P1.host:2,S"
for f in dovecot.index dovecot.index.cache dovecot.index.log dovecot-uidlist \
    dovecot-uidvalidity dovecot-uidvalidity.5f3a1b2c dovecot.list.index dovecot-keywords \
    subscriptions courierimapuiddb; do
  printf 'server state\n' > "src/Maildir/$f"
done
$KSMEND --recursive --mime --utf8 src dst 2>&1 | LC_ALL=C sort
cd dst/Maildir
for f in cur/* new/*; do printf '%s %s\n' "$f" "$(wc -c < "$f")"; done
ls
