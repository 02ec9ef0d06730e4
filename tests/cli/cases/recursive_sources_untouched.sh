# A source is never opened for writing, however the destination reaches
# it: hard links (cp -al), symbolic links to the sources, a source folder
# inside the destination, a destination that is the source under another
# name, a destination folder that is a link into the source. Each
# refusal is reported; the sources keep every byte. A link to a source
# where an output goes is replaced by the output, never written through.
mkdir -p src/sub
printf 'From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?x9Gx2w==?=\n\n=C7=D1=B1=DB\n' > src/inbox
printf 'Subject: plain\n\nGQ1[\n' > src/sub/1.msg
sums() { find src -type f | sort | xargs cat | cksum; }
before=$(sums)
check() {
  echo "$1: status $2, sources $( [ "$(sums)" = "$before" ] && echo kept || echo CHANGED)"
}
cp -al src hard
$KSMEND --recursive --force --mime src hard
check hard_links $?
mkdir -p soft/sub
ln -s ../src/inbox soft/inbox
ln -s ../../src/sub/1.msg soft/sub/1.msg
$KSMEND --recursive --force --mime src soft
check symbolic_links $?
mkdir top && mv src top/in
$KSMEND --recursive --force --mime top/in top
status=$?
mv top/in src
check source_inside_destination $status
ln -s src same
$KSMEND --recursive --force --mime src same
check destination_is_the_source $?
$KSMEND --recursive --force --mime same/sub src/sub/out
check destination_inside_source_spelt_otherwise $?
mkdir linked
ln -s ../src/sub linked/sub
$KSMEND --recursive --force --mime src linked
check folder_link_into_source $?
test -s linked/inbox && echo "linked: the rest went on"
