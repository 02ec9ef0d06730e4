# When the input is not what the mode expects, one line on standard error
# says so; the output and the exit status stay as they are.
printf "hello world\nno mail here\n" | $KSMEND --mime
echo "status $?"
# A Base64 attachment cut short, without its closing boundary.
printf 'From a Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nx9Gx\n' | $KSMEND --mime
echo "status $?"
# A folder that declares MIME structure, read line by line.
printf 'From a Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\nx9Gx2w==\n' | $KSMEND
echo "status $?"
