# Copies INPUT to OUTPUT with the release address of the web application replaced by APP_URL.
file(READ "${INPUT}" content)
string(REPLACE "https://mirvo.ru/app" "${APP_URL}" content "${content}")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
