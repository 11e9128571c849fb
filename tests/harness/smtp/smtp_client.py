"""Independent SMTP client for the harness checks (Python's smtplib).

argv[1] is a JSON plan: host, port, mode (starttls|implicit|plain), cafile,
tls_host (name the certificate must carry), user, password, mech
(PLAIN|LOGIN|XOAUTH2|none), token, from, to (list), message_file.
Prints a JSON result: {"ok": true} or {"ok": false, "code": N, "error": "..."}.
"""

import base64
import json
import smtplib
import ssl
import sys


def main():
    plan = json.loads(sys.argv[1])
    ctx = ssl.create_default_context(cafile=plan["cafile"])
    host = plan.get("tls_host", "127.0.0.1")
    try:
        if plan["mode"] == "implicit":
            s = smtplib.SMTP_SSL(host, plan["port"], context=ctx, timeout=10)
        else:
            s = smtplib.SMTP(host, plan["port"], timeout=10)
            s.ehlo("client.test")
            if plan["mode"] == "starttls":
                s.starttls(context=ctx)
        s.ehlo("client.test")
        mech = plan.get("mech", "PLAIN")
        if mech == "XOAUTH2":
            blob = "user=%s\x01auth=Bearer %s\x01\x01" % (plan["user"], plan["token"])
            answers = iter([blob, ""])
            s.auth("XOAUTH2", lambda challenge=None: next(answers), initial_response_ok=True)
        elif mech == "LOGIN":
            s.user, s.password = plan["user"], plan["password"]
            s.auth("LOGIN", s.auth_login, initial_response_ok=False)
        elif mech == "PLAIN":
            s.user, s.password = plan["user"], plan["password"]
            s.auth("PLAIN", s.auth_plain)
        with open(plan["message_file"], "rb") as f:
            message = f.read()
        s.sendmail(plan["from"], plan["to"], message)
        s.quit()
        print(json.dumps({"ok": True}))
    except smtplib.SMTPResponseException as e:
        print(json.dumps({"ok": False, "code": e.smtp_code, "error": str(e.smtp_error)}))
    except smtplib.SMTPRecipientsRefused as e:
        print(json.dumps({"ok": False, "code": 0, "error": str(e)}))
    except smtplib.SMTPNotSupportedError as e:
        print(json.dumps({"ok": False, "code": 0, "error": "not supported: " + str(e)}))
    except ssl.SSLError as e:
        print(json.dumps({"ok": False, "code": -1, "error": str(e)}))


if __name__ == "__main__":
    main()
