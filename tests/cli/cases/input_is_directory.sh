mkdir d
$KSMEND d out.txt
status=$?
test -s out.txt && echo "output not empty"
exit $status
