$KSMEND -ab
