yes "=C7=D1=B1=DB some text" | head -c 20000000 > in.txt
$KSMEND in.txt | head -c 10 | od -A n -t x1
