#!/usr/bin/env python3
"""The storefront in a real browser: headless Chromium driven by chromedriver.

After uploads through the EC server component StdEC.dll (storefront_upload), the
product list shows the products with their Chinese names, every picture loads, a sale
price is marked, a delisted product is gone, and a hostile name is text that runs
nothing. Screenshots of the list and a product page go to --screenshots.

Exit 0 when every check holds, 1 when one fails, 77 (skipped) when Chromium,
chromedriver or Selenium are not installed.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
WATCHDOG_SECONDS = 240


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)
    print("ok: " + message)


def find_browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def chrome_options(webdriver, binary, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1280,1000", "--lang=zh-TW"):
        options.add_argument(flag)
    # Chromium's sandbox cannot start as root; as any other user it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return options


def run_upload(upload, components, stage, env):
    done = subprocess.run([upload, components, stage], env=env, capture_output=True,
                          text=True, timeout=120)
    if done.returncode != 0:
        fail("upload %s: %s%s" % (stage, done.stdout, done.stderr))


def start_storefront(storefront, data_dir, env):
    # No --listen: the default must be this machine only.
    server = subprocess.Popen([storefront, "--data-dir", data_dir, "--port", "0"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline().strip()
    prefix = "nubra-storefront: "
    if not line.startswith(prefix):
        server.kill()
        fail("the storefront did not start: %r %s" % (line, server.stderr.read()))
    return server, line[len(prefix):]


def wait_for_pictures(driver, wait):
    wait.until(lambda d: d.execute_script(
        "return Array.from(document.images).every(i => i.complete)"))
    return driver.execute_script(
        "return Array.from(document.images).map(i => [i.getAttribute('src'), i.naturalWidth])")


def browse(driver, url, shots):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    wait = WebDriverWait(driver, 20)
    driver.get(url)
    check("Nubra 網路商店" in driver.title, "the home page is the shop's")
    driver.find_element(By.LINK_TEXT, "EC 類型 127").click()
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "li.product"))

    products = {li.get_attribute("data-product"): li
                for li in driver.find_elements(By.CSS_SELECTOR, "li.product")}
    check(sorted(products) == ["T001", "T002", "T004", "T005"],
          "the list holds the listed products, not the delisted T003: %s" % sorted(products))
    names = {k: li.find_element(By.CSS_SELECTOR, "h2.name").text for k, li in products.items()}
    for number, name in (("T001", "阿里山高山茶 150g"), ("T002", "凍頂烏龍茶 300g"),
                         ("T005", "日月潭紅茶 75g")):
        check(names[number] == name, "%s shows its Chinese name %s" % (number, names[number]))
    check("東方美人茶禮盒" not in driver.page_source, "the delisted product's name is gone")

    pictures = wait_for_pictures(driver, wait)
    check(len(pictures) == 4, "one small picture per product (%d)" % len(pictures))
    for src, width in pictures:
        check(width > 0, "picture %s loaded (naturalWidth %d)" % (src, width))

    sale = products["T001"].find_elements(By.CSS_SELECTOR, ".sale")
    check(len(sale) == 1 and "599" in sale[0].text, "T001's special price is a sale")
    check("680" in products["T001"].find_element(By.CSS_SELECTOR, "del.list-price").text,
          "T001's price is struck through")
    check(not products["T002"].find_elements(By.CSS_SELECTOR, ".sale"),
          "T002's special price equals its price: no sale")
    promotion = products["T002"].find_elements(By.CSS_SELECTOR, ".promotion")
    check(len(promotion) == 1 and "999" in promotion[0].text, "T002's promotion runs")

    check(names["T004"] == "<script>window.pwned=1</script>",
          "the hostile name is shown as text: %r" % names["T004"])
    check(driver.execute_script("return typeof window.pwned") == "undefined",
          "the hostile name ran nothing")
    driver.save_screenshot(os.path.join(shots, "storefront-list.png"))

    for number in ("T004", "T001"):
        products_link = driver.find_element(
            By.CSS_SELECTOR, 'li.product[data-product="%s"] h2.name a' % number)
        products_link.click()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "article.product-page"))
        pictures = wait_for_pictures(driver, wait)
        check(len(pictures) == 1 and pictures[0][1] > 0 and "role=large" in pictures[0][0],
              "%s's page shows its large picture (%s)" % (number, pictures))
        check(driver.execute_script("return typeof window.pwned") == "undefined",
              "%s's page runs nothing" % number)
        if number == "T004":
            description = driver.find_element(By.CSS_SELECTOR, ".description").text
            check(description == '<img src=x onerror="window.pwned=2">',
                  "a hostile description is text too")
        else:
            check("清香回甘" in driver.find_element(By.CSS_SELECTOR, ".description").text,
                  "T001's description")
            driver.save_screenshot(os.path.join(shots, "storefront-product.png"))
        driver.back()
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "li.product"))

    driver.get(url + "kind/127/product?id=T003")
    check("找不到這項商品" in driver.page_source, "the delisted product's page is gone")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--storefront", required=True)
    parser.add_argument("--upload", required=True)
    parser.add_argument("--components", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()

    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("skipped: python3-selenium is not installed")
        return SKIP
    browser = find_browser()
    chromedriver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not browser or not os.access(chromedriver, os.X_OK):
        print("skipped: chromium and chromium-driver are not installed")
        return SKIP

    # Nothing below may hang the test run.
    signal.signal(signal.SIGALRM, lambda *_: fail("timed out after %ds" % WATCHDOG_SECONDS))
    signal.alarm(WATCHDOG_SECONDS)

    with tempfile.TemporaryDirectory(prefix="nubra-storefront-") as work:
        env = dict(os.environ)
        env["NUBRA_REGISTRY"] = os.path.join(work, "registry")
        env["NUBRA_SETTINGS_DIR"] = os.path.join(work, "settings")
        env["NUBRA_EC_DATADIR"] = os.path.join(work, "ec")
        run_upload(args.upload, args.components, "list", env)
        run_upload(args.upload, args.components, "delist", env)

        server, url = start_storefront(args.storefront, env["NUBRA_EC_DATADIR"], env)
        driver = None
        try:
            check(url.startswith("http://127.0.0.1:"), "the storefront listens on this machine only: " + url)
            os.makedirs(args.screenshots, exist_ok=True)
            profile = os.path.join(work, "chromium-profile")
            os.makedirs(profile)
            service = Service(chromedriver, log_path=os.path.join(work, "chromedriver.log"))
            driver = webdriver.Chrome(service=service,
                                      options=chrome_options(webdriver, browser, profile))
            driver.set_page_load_timeout(30)
            driver.set_script_timeout(10)
            browse(driver, url, args.screenshots)
        finally:
            if driver:
                driver.quit()
            server.terminate()
            try:
                server.wait(timeout=15)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        check(server.returncode == 0,
              "the storefront stops cleanly on SIGTERM (%s)" % server.returncode)
    print("storefront browser test passed; screenshots in " + args.screenshots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
