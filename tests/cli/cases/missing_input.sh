$KSMEND nope.txt out.txt
status=$?
test -e out.txt && echo "output created"
exit $status
