head -c 10000000 /dev/urandom > in.txt
cp in.txt copy.txt
for m in "" -a -7 -b -i -q; do $KSMEND $m in.txt out.txt || echo "failed: $m"; done
cmp in.txt copy.txt && echo unchanged
