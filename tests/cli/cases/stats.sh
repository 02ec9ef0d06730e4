# --stats: the same output, and a table on standard error; after a failed
# write the table shows what was done before it.
printf "=C7=D1 =\n=B1=DB\n\nhello world\nxx GQ1[\n" > in.txt
$KSMEND -a in.txt > plain.out
$KSMEND --stats -a in.txt > stats.out
cmp -s plain.out stats.out || echo "output differs"
$KSMEND in.txt --stats /dev/full
echo "exit $?"
