# A message that declares nothing and whose body is a few plain words
# comes out byte for byte under --mime, however much the words look like
# Base64 ("Thanks", "TODO", "test" are Base64 by their letters alone); only
# evidence that plain text cannot give decodes such a body: a block of
# full-length lines of one length, or a body that decodes to text.
for body in 'Thanks' 'Hello' 'Yes\nNo' 'OK' 'Regards' 'TODO' 'Kim' 'Seoul2000' 'test' \
    'Thanks,\nKim' 'Sounds good to me' 'ABCD\nEFGH\nIJKL'; do
  printf "From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: re\n\n$body\n" > in.mbox
  for mode in "--mime" "--mime --utf8"; do
    $KSMEND $mode --force in.mbox out.mbox
    cmp -s in.mbox out.mbox && same=unchanged || same=CHANGED
    printf "%s (%s): %s\n" "$body" "$mode" "$same"
  done
done
# Real Base64 without a declaration is still decoded: a block of lines of
# one full length, and one short line whose text reads as Korean.
python3 -c '
import base64, sys
text = ("오래된 편지함을 다시 열어 보니 읽을 수 없는 글자들이 가득했다. " * 4).encode("euc_kr")
sys.stdout.write("From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: b\n\n")
sys.stdout.write(base64.encodebytes(text).decode())
sys.stdout.write("\nFrom a@example.kr Sun Dec 13 09:00:00 2026\nSubject: b\n\n")
sys.stdout.write(base64.b64encode("회의는 내일 오후 세 시입니다.".encode("euc_kr")).decode() + "\n")
' > base64.mbox
$KSMEND --mime --utf8 base64.mbox | grep -c '오래된 편지함을'
$KSMEND --mime --utf8 base64.mbox | grep -c '회의는 내일'
