-- A metrics report as the page sends it once a second in form "full": no
-- colour change, so the host answers without writing config.json.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"w":1320,"h":848,"mode":"full","paint":7}'
