# Everything in a tree is accounted for: links to files and folders are
# made again as links (never followed), FIFOs and sockets are listed as
# skipped without being opened, and an unreadable file or folder is named
# by its own path while the rest goes on (status 1); one summary line.
# Run as an ordinary user, for whom permissions hold.
mkdir -p src/a src/locked/inner src/b
printf 'Subject: one\n\nGQ1[\n' > src/a/1.msg
printf 'Subject: two\n\nGQ1[\n' > src/b/2.msg
printf 'Subject: secret\n\nx\n' > src/locked/inner/3.msg
printf 'Subject: private\n\nx\n' > src/b/unreadable.msg
ln -s a src/folder-link
ln -s ../a/1.msg src/b/file-link
ln -s /nonexistent/elsewhere src/dangling
mkfifo src/b/fifo
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' src/socket
chmod 000 src/locked src/b/unreadable.msg
as_user() {
  if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 . && setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}
as_user $KSMEND --recursive --mime src dst
echo "status $?"
for l in folder-link b/file-link dangling; do echo "$l -> $(readlink "dst/$l")"; done
test -f dst/a/1.msg && test -f dst/b/2.msg && echo "the rest converted"
test -e dst/b/fifo || test -e dst/socket || echo "nothing made for the FIFO and the socket"
chmod 755 src/locked
